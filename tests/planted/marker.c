/* Leaves a mark beside itself ("<its own path>.ran") when Windows loads it as a DLL or
   starts it as a program; the planted-files tests put it where the checker must never
   take code from. */
#include <windows.h>

static void Mark(HMODULE self) {
  wchar_t path[MAX_PATH + 8];
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  lstrcatW(path, L".ran");
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

#ifdef MARKER_PROGRAM
int main(void) {
  Mark(NULL);
  return 0;
}
#else
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) Mark(self);
  return TRUE;
}
#endif
