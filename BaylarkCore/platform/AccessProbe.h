#pragma once

namespace baylark {

// Whether the program may read every protected place of the user's home. The application asks
// it at start; a fake answering false drives limited mode in tests.
class AccessProbe {
public:
  virtual ~AccessProbe() = default;
  virtual bool hasFullDiskAccess() const = 0;
  // Whether the system puts such a permission in front of the user's files at all; without one
  // no screen names it.
  virtual bool hasGate() const { return true; }
};

// Linux has no permission gate in front of the user's own files: always granted. Limited mode
// comes only from the "--limited" flag.
class LinuxAccessProbe : public AccessProbe {
public:
  bool hasFullDiskAccess() const override { return true; }
  bool hasGate() const override { return false; }
};

} // namespace baylark
