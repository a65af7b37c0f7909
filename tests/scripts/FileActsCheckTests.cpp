/*
 * Runs the file-acts-check script against small source trees and reads its verdict from the exit
 * status and output. Two lists supply the source lines: calls the check must report, and lines
 * that only resemble them. A helper wraps a list in a function, writes it at a chosen path under a
 * fresh temporary folder and starts the script there. The same list of calls is used at two paths,
 * so those two tests together show that the verdict depends on where the file lies as well as on
 * what it says.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptCheck.h"
#include "support/TempDir.h"

using bltest::TempDir;

// scripts/file-acts-check on a tree of its own: a product file holding each kind of act.
namespace {

// One line per kind of call that acts on a file by name or starts a program.
const std::vector<std::string> &acts() {
  // The order counts: a test derives the reported line number from an entry's index. Each entry
  // must stay on one line, since a line break inside one would shift the expected numbers of the
  // entries after it.
  static const std::vector<std::string> lines = {
      "::rename(from, to);",
      "::unlinkat(folder, name, 0);",
      "std::filesystem::remove_all(path);",
      "QFile::remove(path);",
      "file.remove();",
      "folder->remove(name);",
      "::mkdirat(folder, name, 0700);",
      "const int fd = ::open(path, O_CREAT | O_EXCL, 0600);",
      "FILE *out = fopen(path, \"w\");",
      "const int fd = ::open(path, O_WRONLY | O_TRUNC);",
      "const int fd = ::openat(folder, name, O_RDWR);",
      "::truncate(path, 0);",
      "::ftruncate(fd, 0);",
      "::fallocate(fd, 0, 0, size);",
      "std::filesystem::resize_file(path, 0);",
      "::chmod(path, 0777);",
      "chown(path, 0, 0);",
      "::fchmodat(AT_FDCWD, path, 0600, AT_SYMLINK_NOFOLLOW);",
      "::utimensat(AT_FDCWD, path, times, 0);",
      "::lsetxattr(path, name, value, size, 0);",
      "::fremovexattr(fd, name);",
      "std::filesystem::permissions(path, std::filesystem::perms::all);",
      "::syscall(SYS_renameat2, from, a, to, b, RENAME_EXCHANGE);",
      "::ioctl(to, FICLONE, from);",
      "::ioctl(from, FIDEDUPERANGE, range);",
      "::ioctl(fd, FS_IOC_SETFLAGS, &flags);",
      "std::system(command);",
      "popen(command, \"r\");",
      "::execvp(program, argv);",
      "QProcess::startDetached(program, arguments);",
      "file.open(QIODevice::WriteOnly | QIODevice::Truncate);",
      "QFile::resize(path, 0);",
      "::link(from, to);",
      "namespace stdfs = std::filesystem; stdfs::remove_all(path);",
      "using namespace std::filesystem; create_directories(path);",
      "std::wofstream out(path);",
      "std::filebuf buffer;",
      "::syscall(82, from, to);",
      "::ioctl(to, 0x40049409, from);",
      "::ioctl(to, _IOW(0x94, 9, int), from);",
      "ok = ready && remove(path);",
      "total = count * system(command);",
      "bad = size > truncate(path, 0);",
      "/* set aside */ ::unlink(path);",
  };
  return lines;
}

// Lines that act on nothing: what names an act in a comment or a text, and members named as an
// act is, declared or called on what is not a file.
const std::vector<std::string> &inert() {
  // Each entry is a near miss of the other list: a read-only open against the writing ones,
  // FS_IOC_GETFLAGS against FS_IOC_SETFLAGS, a declared remove against a called one.
  static const std::vector<std::string> lines = {
      "// ::rename(from, to) would move it",
      "/* ::unlink(path); */",
      "log(\"could not ::unlink(\" + path + \")\");",
      "const char quote = '\"'; ::stat(path, &st);",
      "static ModelEnv system(std::vector<std::string> arguments);",
      "void remove(int index);",
      "const auto env = ModelEnv::system(arguments);",
      "tree.size(); ::fstat(fd, &st);",
      "const int fd = ::open(path, O_RDONLY | O_CLOEXEC);",
      "QDataStream stream(&bytes, QIODevice::WriteOnly);",
      "std::vector<int> remove(int index);",
      "const bool looped = isLink(path) && link.empty();",
      "if (!link && stamp || link) read(path);",
      "std::ifstream in(path); ::ioctl(fd, FS_IOC_GETFLAGS, &flags);",
  };
  return lines;
}

// The check on `root` holding `file` with `lines`, one per line inside a function.
CheckRun check(const TempDir &root, const std::string &file,
               const std::vector<std::string> &lines) {
  std::string text = "void f() {\n";
  for (const std::string &line : lines)
    text += "  " + line + "\n";
  bltest::writeFile(root / file, text + "}\n");
  return runCheck(BL_FILE_ACTS_CHECK, root.path());
}

} // namespace

TEST(FileActsCheck, EveryKindOfActOutsideTheModuleFailsItLineByLine) {
  TempDir root;
  const CheckRun run = check(root, "BaylarkCore/removal/Fixture.cpp", acts());
  // Exactly 1, not just any failure: a script that could not be launched leaves the status at -1
  // and must not pass for one that found something.
  EXPECT_EQ(run.status, 1) << run.output;
  for (size_t i = 0; i < acts().size(); ++i)
    EXPECT_NE(run.output.find("BaylarkCore/removal/Fixture.cpp:" + std::to_string(i + 2) + ":"),
              std::string::npos)
        << "not caught: " << acts()[i] << "\n"
        << run.output;
}

TEST(FileActsCheck, TheSameActsInsideTheModulePass) {
  TempDir root;
  const CheckRun run = check(root, "BaylarkCore/fileacts/HeldActs.cpp", acts());
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST(FileActsCheck, WhatActsOnNothingPasses) {
  TempDir root;
  // The path lies outside the fileacts folder, so the pass has to come from the lines themselves.
  const CheckRun run = check(root, "Baylark/Model/Fixture.cpp", inert());
  EXPECT_EQ(run.status, 0) << run.output;
}
