#pragma once
#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

// What stands at the settings' name and how it reads, in QSettings' INI form (SettingsText): our
// settings are a regular file, or a link to a regular file of this user named Baylark.conf, that
// reads whole as settings (at most readLimit). A read counts only once the file stands still:
// not while it changes as it is read, nor when it was written a moment ago or another program
// holds it open for writing; nor while a file that stood there at the last read is missing (an
// editor saves by a rename and a new file, a checkout or a sync tool by a removal and a new
// file). Such a file is read again after a pause, for a while, before it counts as being
// written, or as missing for a moment. A link on the way that leads nowhere (the folder, a
// folder above it or the file itself linked to a disk not mounted) is out of reach, not absent.
// It never changes what stands at the name but by write(), which never replaces anything but
// the file a read found. Safe from any thread.
class SettingsFile {
public:
  enum class State {
    whole,             // our settings, read whole
    absent,            // nothing stands at the name (a write makes it)
    tooBig,            // above readLimit
    notSettings,       // lines that are neither a key, a section nor a comment
    notAFile,          // a folder, a FIFO, a device
    foreignLink,       // a link to another file, which is not ours to write
    unreadable,        // it cannot be read (`error`)
    beingWritten,      // it kept changing, or a writer kept it open, for as long as it was read
    missingForAMoment, // missing a moment after it stood there: read as nothing, not all known
    outOfReach,        // missing behind `link`, a link on the way to something no longer there
  };
  struct Read {
    State state = State::absent;
    // What can be read: all of it when whole; what parses, and the keys of ours wherever a
    // damaged line put them, otherwise.
    std::shared_ptr<const QVariantMap> values = std::make_shared<const QVariantMap>();
    // Whole: the text read, whose comments a write carries through.
    std::shared_ptr<const std::string> text = std::make_shared<const std::string>();
    // Whole, absent or missing for a moment: where a write goes (the file a link of ours leads
    // to); empty where none can go (`error`: the settings' folder is a file).
    std::string writePath{};
    int mode = 0600;
    int error = 0;      // unreadable, or absent with no place to write
    std::string link{}; // outOfReach: the link that leads nowhere
    // Whole: the file read, at writePath; absent: nothing.
    std::optional<FileStamp> stamp{};
    bool complete = true; // every exclusion it holds was read (a link to another file read whole)
    // A write may go to writePath: over the file read, or where nothing stands (missing for a
    // moment too, never behind a link).
    bool usable() const {
      return state == State::whole || state == State::absent ||
             (state == State::missingForAMoment && !writePath.empty());
    }
    // Read again after a pause until it is not: it may read whole on its own.
    bool unsettled() const {
      return state == State::beingWritten || state == State::missingForAMoment ||
             state == State::outOfReach;
    }
  };

  // A read of a file written in place counts only once it was not written for this long.
  static constexpr std::chrono::milliseconds settleMoment{50};
  // How long a read goes on while the file keeps changing (or stays missing after it stood
  // there), and the pause between two looks.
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
  // Writes `text` in the place of what `read` read (under the writers' lock, which the caller
  // holds): never over a file changed or put there since (ESTALE: read again). 0 or the errno;
  // the next read gives what was written without reading it.
  int write(const Read &read, const std::string &text);
  // What a fresh file written at the name (setting aside what stood there) holds, for the next
  // read.
  void rememberWritten(const std::string &text, const FileStamp &stamp);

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
  // What was just written (`text`, placed as `stamp`) as the last read, `written` giving where
  // it went: while the name still holds it.
  void keepWritten(Read written, const std::string &text, const FileStamp &stamp);

  const std::string path_;
  SettingsClock &clock_;
  std::mutex lock_;
  Stamps lastStamps_;
  std::optional<Read> last_; // the last read, while its stamps hold
  bool stoodThere_ = false;  // something stood at the name at the last read
  std::optional<std::chrono::steady_clock::time_point> missingSince_;
};

} // namespace baylark
