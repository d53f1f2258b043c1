// Mesa's software GL keeps blocks of its run-time compiled code until the process ends, with no
// stack a suppression could name: this program does not check for leaks at exit. The movie
// code's own leaks are checked by the tests that draw into a sink.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
