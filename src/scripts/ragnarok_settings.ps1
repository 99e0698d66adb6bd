# probe: ragnarok settings
function Write-KeyDump($key, $indent) {
  $indent + '[' + $key.Name + ']'
  foreach ($name in $key.GetValueNames()) {
    $value = $key.GetValue($name)
    if ($key.GetValueKind($name) -eq [Microsoft.Win32.RegistryValueKind]::Binary) {
      $value = ($value | ForEach-Object { $_.ToString('X2') }) -join ' '
    }
    $indent + '  ' + $name + ' = ' + "$value"
  }
  foreach ($subName in $key.GetSubKeyNames()) {
    $sub = $key.OpenSubKey($subName)
    if ($sub) { Write-KeyDump $sub ($indent + '  ') }
  }
}

$found = $false
foreach ($path in 'HKCU:\Software\Gravity Soft',
                  'HKLM:\SOFTWARE\WOW6432Node\Gravity Soft',
                  'HKLM:\SOFTWARE\Gravity Soft',
                  'HKCU:\Software\Classes\VirtualStore\MACHINE\SOFTWARE\WOW6432Node\Gravity Soft') {
  $key = Get-Item -LiteralPath $path -ErrorAction SilentlyContinue
  if ($key) {
    $found = $true
    Write-KeyDump $key ''
  }
}
if (-not $found) {
  'No Ragnarok settings in the registry (Setup was never saved on this PC).'
}

# Each block above deals with its own failures, so a failed last query must not turn
# into the exit status of the whole probe.
exit 0
