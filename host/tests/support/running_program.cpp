// Stands in for a running Nevo.exe in the update tests on Windows: its file
// is held by the system as a running program's is, until it is ended.
#include <windows.h>

int main() {
  Sleep(INFINITE);
  return 0;
}
