// PLACEHOLDER: replaced by the stand-in powershell.exe of the runner tests.
int main() { return 0; }
