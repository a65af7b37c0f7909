// fontconfig keeps its font patterns for the life of the process and never frees them at exit;
// those are not ours to fix, so the leak checker leaves them out of the Qt tests.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
