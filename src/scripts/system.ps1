# probe: system
# A value the key lacks (DisplayVersion before 20H2), or of a key that cannot be read, is empty.
function Get-RegistryValue($values, $name) { if ($values -and $values.PSObject.Properties[$name]) { $values.$name } }
$cv = Get-ItemProperty -LiteralPath 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion' -ErrorAction SilentlyContinue
$product = "$(Get-RegistryValue $cv 'ProductName')"
$currentBuild = "$(Get-RegistryValue $cv 'CurrentBuild')"
# Windows 11 still calls itself Windows 10 in ProductName; the build number tells them apart.
$build = 0
if ([int]::TryParse($currentBuild, [ref]$build) -and $build -ge 22000) {
  $product = $product.Replace('Windows 10', 'Windows 11')
}
"Windows:        $product $(Get-RegistryValue $cv 'DisplayVersion') (build $currentBuild.$(Get-RegistryValue $cv 'UBR')), 64-bit: $([Environment]::Is64BitOperatingSystem)"

try {
  $locale = Get-WinSystemLocale -ErrorAction Stop
  "System locale:  $($locale.Name) (language for non-Unicode programs)"
} catch {}

"User profile:   $env:USERPROFILE"

# Only Windows answers this; a function of its own lets a test off Windows answer it instead.
function Test-CheckerAdministrator {
  $identity = [Security.Principal.WindowsIdentity]::GetCurrent()
  (New-Object Security.Principal.WindowsPrincipal $identity).IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)
}
"Checker run as administrator: $(Test-CheckerAdministrator)"

try {
  foreach ($cpu in Get-CimInstance -ClassName Win32_Processor -ErrorAction Stop) {
    $name = "$($cpu.Name)".Trim()
    "CPU:            $name"
  }
} catch {}

try {
  $computer = Get-CimInstance -ClassName Win32_ComputerSystem -ErrorAction Stop
  'RAM:            {0:N1} GB' -f ($computer.TotalPhysicalMemory / 1GB)
} catch {}

$inv = [Globalization.CultureInfo]::InvariantCulture
try {
  foreach ($gpu in Get-CimInstance -ClassName Win32_VideoController -ErrorAction Stop) {
    $date = '?'
    if ($gpu.DriverDate) { $date = $gpu.DriverDate.ToString('yyyy-MM-dd', $inv) }
    "GPU:            $($gpu.Name) | driver $($gpu.DriverVersion) ($date) | $($gpu.CurrentHorizontalResolution)x$($gpu.CurrentVerticalResolution) $($gpu.CurrentRefreshRate)Hz | status $($gpu.Status)"
  }
} catch {}

$dpi = Get-RegistryValue (Get-ItemProperty -LiteralPath 'HKCU:\Control Panel\Desktop\WindowMetrics' -Name AppliedDPI -ErrorAction SilentlyContinue) 'AppliedDPI'
if ($null -ne $dpi) {
  "Display scale:  $([math]::Round($dpi / 96 * 100))%"
}

try {
  $drive = (Get-Item -LiteralPath $env:CHK_CLIENT -ErrorAction Stop).PSDrive
  if ($drive -and $null -ne $drive.Free) {
    'Free space on {0}: {1:N1} GB' -f $drive.Name, ($drive.Free / 1GB)
  }
} catch {}

# Each block above deals with its own failures, so a failed last query must not turn
# into the exit status of the whole probe.
exit 0
