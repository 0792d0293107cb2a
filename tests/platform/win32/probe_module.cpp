// A run-time loaded module for the loader tests: "probe.dll" is libzyn_probe.so.
extern "C" int zyn_probe_answer() { return 42; }
