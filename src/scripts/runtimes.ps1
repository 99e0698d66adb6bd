# probe: runtimes
$uninstallEntries = @('HKLM:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*',
                      'HKLM:\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*')
Get-ItemProperty -Path $uninstallEntries -ErrorAction SilentlyContinue |
  Where-Object { "$($_.DisplayName)" -match 'Visual C\+\+|DirectX' } |
  Sort-Object -Property DisplayName -Unique |
  ForEach-Object { "$($_.DisplayName) $($_.DisplayVersion)" }

# The game is 32-bit: what matters is the 32-bit copy, which a 64-bit Windows keeps in SysWOW64.
$windows = [Environment]::GetFolderPath('Windows')
foreach ($dll in 'd3dx9_43.dll', 'd3dx9_42.dll', 'xinput1_3.dll', 'msvcr120.dll', 'msvcp140.dll', 'vcruntime140.dll') {
  $present = (Test-Path -LiteralPath (Join-Path $windows "SysWOW64\$dll")) -or
             (Test-Path -LiteralPath (Join-Path $windows "System32\$dll"))
  "32-bit $dll present: $present"
}

# Each block above deals with its own failures, so a failed last query must not turn
# into the exit status of the whole probe.
exit 0
