#pragma once
#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"

namespace baylark {

// The time a read of the settings file goes by: the wall clock a file's times are compared
// with, a steady clock for how long a read goes on, and its pauses. Tests hand one of their own.
class SettingsClock {
public:
  virtual ~SettingsClock() = default;
  // Nanoseconds since 1970, as a file's times are.
  virtual int64_t wallNanoseconds() const = 0;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual void pause(std::chrono::milliseconds duration) = 0;
  // The system's clocks, and a pause that sleeps.
  static SettingsClock &live();
};

// What stands at the settings' name, how it reads, and every act at that name, in QSettings' INI
// form (SettingsText): our settings are a regular file, or a link to a regular file of this user
// named Baylark.conf, that reads whole as settings (at most readLimit). A read counts only once
// the file stands still: not while it changes as it is read, nor when it was written a moment ago
// or another program holds it open for writing; nor while a file that stood there at the last
// read is missing (an editor saves by a rename and a new file, a checkout or a sync tool by a
// removal and a new file, GNU Stow by taking its link away and making it again). Such a file is
// read again after a pause, for a while, before it counts as being written, or as missing for a
// moment; a missing one counts as gone only once it stayed gone for missingLimit. A link on the
// way that leads nowhere (the folder, a folder above it or the file itself linked to a disk not
// mounted) is out of reach, not absent. Nothing at the name changes but through a Transaction,
// which never replaces anything but the file a read found, never writes where a file is missing
// for a moment, and makes no folder before a write where nothing stands for good. Safe from any
// thread.
class SettingsFile {
public:
  // Why what stands at the settings' name cannot be used as they stand: the file's states but
  // its two usable ones (read whole, or nothing there).
  enum class Unusable {
    tooBig,       // above readLimit
    notSettings,  // lines that are neither a key, a section nor a comment
    notAFile,     // a folder, a FIFO, a device
    foreignLink,  // a link to another file, which is not ours to write
    unreadable,   // it cannot be read (`error`)
    beingWritten, // it kept changing, or a writer kept it open, for as long as it was read
    danglingLink, // missing behind `link`, a link on the way to something no longer there
    missing,      // gone a moment ago after it stood there: read as nothing, not all known
  };
  struct Read {
    // Nothing while they can be used as they stand: read whole (`stamp`), or nothing there.
    std::optional<Unusable> unusable{};
    // What can be read: all of it when whole; what parses, and the keys of ours wherever a
    // damaged line put them, otherwise.
    std::shared_ptr<const QVariantMap> values = std::make_shared<const QVariantMap>();
    // Whole: the text read, whose comments a write carries through.
    std::shared_ptr<const std::string> text = std::make_shared<const std::string>();
    // Usable: where a write goes (the file a link of ours leads to); empty where none can go
    // (`error`: the settings' folder is a file).
    std::string writePath{};
    int mode = 0600;
    int error = 0;      // unreadable, or nothing there with no place to write
    std::string link{}; // danglingLink, or missing behind a link of ours: the link
    // Whole: the file read, at writePath; nothing there: none.
    std::optional<FileStamp> stamp{};
    bool complete = true; // every exclusion it holds was read (a link to another file read whole)
    // A write may go to writePath: over the file read, or where nothing stands for good.
    bool usable() const { return !unusable; }
    bool whole() const { return usable() && stamp.has_value(); }
    // Read again after a pause until it is not: it may read whole on its own.
    bool unsettled() const {
      return unusable == Unusable::beingWritten || unusable == Unusable::missing ||
             unusable == Unusable::danglingLink;
    }
  };

  // One writer's turn at the settings' name, held while it lives: every act at the name is one
  // of its calls (the sweep of what a killed write left, a write in place, a set-aside with its
  // put-back), made behind the writers' lock: this process's writers, then, across processes (a
  // second instance in another session), the lock file beside the settings
  // ("Baylark.conf.flock"), held from the read to the write so that neither writes over the
  // other's change. Each is waited for no longer than `wait`. Not ".lock": that name is
  // QSettings' own lock file, which waits for a file it cannot read and may delete it under a
  // holder. Where the settings' folder does not stand, nothing is made for the lock until a
  // write where nothing stands for good makes the folder; a lock file that cannot be made (a
  // folder of another user) lets the write go as a lone process's would.
  class Transaction {
  public:
    Transaction(SettingsFile &file, std::chrono::milliseconds wait);
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction();
    // 0 once held; EWOULDBLOCK when a wait ran out, and nothing is done through it.
    int error() const { return error_; }
    // What stands at the name now, looked at under the lock.
    Read read();
    // `text` in the place of what `read` found: over the file read, or where nothing stands for
    // good (its folders made then). Never over a file changed or put there since (ESTALE: read
    // again), nor where the read cannot be used as it stands (EBUSY). 0 or the errno; the next
    // read gives what was written without reading it.
    int write(const Read &read, const std::string &text);
    // On the user's word: what `read` found, which cannot be used as it stands, kept under a new
    // name ("Baylark.conf.unreadable-<UTC time>", then "-2"...; never over an earlier one; a link
    // is kept as a link, never what it points to), and `fresh` written in its place, only where
    // what was kept aside still stands there unwritten (ESTALE otherwise, and what was set aside
    // goes back to its name). Nothing is done to what can be used as it stands (0, `kept`
    // empty), nor behind a link that leads nowhere (ENOENT), nor to a file being written or
    // missing for a moment (EBUSY). 0 or the errno; `kept` gets the new name. `step` is told
    // "keptAside" and "written" as each is done, for a test to end the process there.
    int setAside(const Read &read, const std::string &fresh, std::string *kept,
                 const std::function<void(std::string_view step)> &step = {});

  private:
    // The lock file beside the settings, within what is left of the wait.
    int lockAcrossProcesses();
    // What a write killed between its temporary file and its rename left.
    void sweepTemporaries();

    SettingsFile &file_;
    std::chrono::steady_clock::time_point until_;
    std::unique_lock<std::mutex> inProcess_;
    std::unique_ptr<StoredStateLock> acrossProcesses_;
    int error_ = 0;
  };

  // A read of a file written in place counts only once it was not written for this long.
  static constexpr std::chrono::milliseconds settleMoment{50};
  // How long a read goes on while the file keeps changing (or stays missing after it stood
  // there), and the pause between two looks: settleLimit / settlePause pauses at most.
  static constexpr std::chrono::milliseconds settleLimit{400};
  static constexpr std::chrono::milliseconds settlePause{25};
  // How long a file that stood there at a read may be missing before it counts as gone.
  static constexpr std::chrono::milliseconds missingLimit{5000};
  // The longest file read whole.
  static constexpr size_t readLimit = size_t(8) << 20;

  explicit SettingsFile(std::string path, SettingsClock &clock = SettingsClock::live());
  const std::string &path() const { return path_; }

  // What stands at the name now: the last read again as long as nothing at the name changed.
  Read read();

private:
  struct Stamps {
    std::optional<FileStamp> entry;
    std::optional<FileStamp> target;
    bool operator==(const Stamps &) const = default;
  };
  // One look and read, and whether it is to be looked at again after a pause.
  struct Look {
    Read read;
    bool again = false;
    std::string lastText{}; // of a file that kept changing: what was read last
  };
  Stamps stampsNow() const;
  Read readSettled();
  Look lookOnce(bool stoodThere);
  Look readFile(const struct stat &facts, bool stoodThere);
  bool writtenJustNow(const struct stat &facts) const;
  void remember(const Stamps &stamps, const Read &read);
  // What was just written at `writePath` (`text`, placed as `stamp`) as the last read: while the
  // name still holds it.
  void keepWritten(const std::string &writePath, int mode, const std::string &text,
                   const FileStamp &stamp);

  const std::string path_;
  SettingsClock &clock_;
  std::mutex lock_;
  Stamps lastStamps_;
  std::optional<Read> last_; // the last read, while its stamps hold
  bool stoodThere_ = false;  // something stood at the name at the last read
  std::optional<std::chrono::steady_clock::time_point> missingSince_;
};

} // namespace baylark
