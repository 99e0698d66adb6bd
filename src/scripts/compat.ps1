# probe: compat
$prefix = "$env:CHK_CLIENT".TrimEnd('\') + '\'

foreach ($path in 'HKCU:\Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers',
                  'HKLM:\Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers') {
  $key = Get-Item -LiteralPath $path -ErrorAction SilentlyContinue
  if (-not $key) { continue }
  # The value names are full paths of programs; the drive letter's case varies.
  foreach ($name in $key.GetValueNames()) {
    if ($name.StartsWith($prefix, [StringComparison]::OrdinalIgnoreCase)) {
      'COMPAT ' + $name + ' = ' + $key.GetValue($name)
    }
  }
}

# Each block above deals with its own failures, so a failed last query must not turn
# into the exit status of the whole probe.
exit 0
