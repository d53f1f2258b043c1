// Mesa's software GL keeps blocks from its run-time compiled code until the process ends, and
// they leave no stack that a suppression could name: the GL test programs do not check for
// leaks at exit. The device layer's own leaks are checked by the tests on the null plug-in.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
