// Under a real X display, fontconfig keeps its font patterns and libdbus (Qt's accessibility
// bridge connection) a message buffer for the life of the process; neither is ours to free.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
