// The program's entry point: the module handle of the executable stands for the instance handle.
#include "app/AppStart.h"
#include "platform/win32/WinModule.h"

int main() { return AppMain(GetModuleHandleA(nullptr)); }
