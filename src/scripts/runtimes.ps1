# probe: runtimes
$uninstallEntries = @('HKLM:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*',
                      'HKLM:\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*')
# Entries need not have a DisplayName or DisplayVersion; a missing one is empty, without
# asking a missing property for it.
function Get-RegistryValue($values, $name) {
  if ($values -and $values.PSObject.Properties[$name]) { $values.$name }
}
Get-ItemProperty -Path $uninstallEntries -ErrorAction SilentlyContinue |
  Where-Object { "$(Get-RegistryValue $_ 'DisplayName')" -match 'Visual C\+\+|DirectX' } |
  Sort-Object -Property DisplayName -Unique |
  ForEach-Object { "$(Get-RegistryValue $_ 'DisplayName') $(Get-RegistryValue $_ 'DisplayVersion')" }

# The game is 32-bit: what matters is the 32-bit copy, which a 64-bit Windows keeps in SysWOW64.
# Only Windows answers this; a function of its own lets a test off Windows answer it instead.
function Get-WindowsFolder { [Environment]::GetFolderPath('Windows') }
$windows = Get-WindowsFolder
foreach ($dll in 'd3dx9_43.dll', 'd3dx9_42.dll', 'xinput1_3.dll', 'msvcr120.dll', 'msvcp140.dll', 'vcruntime140.dll') {
  $present = (Test-Path -LiteralPath (Join-Path $windows "SysWOW64\$dll")) -or
             (Test-Path -LiteralPath (Join-Path $windows "System32\$dll"))
  "32-bit $dll present: $present"
}

# Each block above deals with its own failures, so a failed last query must not turn
# into the exit status of the whole probe.
exit 0
