// Sanitizer builds only: modules stay mapped after dlclose, so a leak report made at exit can name
// the module that allocated. A driver or our graphics module unloaded before that leaves nothing
// but "<unknown module>" frames, which no suppression can match and no one can read.
extern "C" int dlclose(void*) { return 0; }
