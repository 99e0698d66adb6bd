# A stand-in Windows for the probe scripts under PowerShell 7 off Windows: functions named
# like the Windows cmdlets the scripts call, answering from the scenario file named by
# STANDIN_SCENARIO (see scenarios/README.md). PowerShell finds a function before a cmdlet of
# the same name, so the scripts' own text runs unchanged. The objects carry the property
# names and types the cmdlets document; a query the scenario marks {"error": "..."} fails
# the way the cmdlet does, with that message.
#
# On import the module also fixes the clock and the culture to the scenario's, sets its
# environment variables, and arranges that every error the script met and did not come
# from a stand-in is written to STANDIN_ERRORS when PowerShell exits, as
# "SCRIPT:LINE: message", lines counted in the script file.
Set-StrictMode -Version Latest

$inv = [Globalization.CultureInfo]::InvariantCulture
$scenario = Get-Content -Raw -LiteralPath $env:STANDIN_SCENARIO | ConvertFrom-Json -DateKind String

# --- reading the scenario -------------------------------------------------------------

# The member `name` of a scenario object, or $null: scenario objects list only what a PC has.
function Get-ScenarioField($object, [string]$name) {
  if ($null -eq $object) { return $null }
  $property = $object.PSObject.Properties[$name]
  if ($property) { return $property.Value }
  return $null
}

function Get-Scenario([string]$name) { Get-ScenarioField $scenario $name }

function ConvertTo-ScenarioDate([string]$text) {
  [datetime]::SpecifyKind([datetime]::Parse($text, $inv, [Globalization.DateTimeStyles]::None), 'Local')
}

# {"error": "message"} in place of an answer makes the query fail.
function Get-Failure($answer) {
  if ($answer -is [psobject] -and $answer.PSObject.Properties['error']) { return [string]$answer.error }
  return $null
}

# --- failing the way the cmdlets fail ---------------------------------------------------

# Errors raised here are marked, so that the exit report leaves them out: they are the
# scenario's, not the script's.
function New-StandInError([string]$message, [string]$errorId, [Management.Automation.ErrorCategory]$category,
                          $target, [type]$exceptionType = [Exception]) {
  $exception = $exceptionType::new($message)
  $exception.Data['StandIn'] = $true
  [Management.Automation.ErrorRecord]::new($exception, $errorId, $category, $target)
}

# --- objects of documented types ---------------------------------------------------------

# The classes the scripts read, with the namespace they live in and the declared types of
# their properties (the class documentation's MOF types as .NET types).
$classes = @{
  Win32_Processor        = @{ Namespace = 'root/cimv2'; Properties = [ordered]@{
      Name = [string]; Manufacturer = [string]; NumberOfCores = [uint32]; MaxClockSpeed = [uint32] } }
  Win32_ComputerSystem   = @{ Namespace = 'root/cimv2'; Properties = [ordered]@{
      Name = [string]; Manufacturer = [string]; Model = [string]; TotalPhysicalMemory = [uint64] } }
  Win32_VideoController  = @{ Namespace = 'root/cimv2'; Properties = [ordered]@{
      Name = [string]; AdapterRAM = [uint32]; DriverVersion = [string]; DriverDate = [datetime]
      CurrentHorizontalResolution = [uint32]; CurrentVerticalResolution = [uint32]; CurrentRefreshRate = [uint32]
      Status = [string] } }
  Win32_OperatingSystem  = @{ Namespace = 'root/cimv2'; Properties = [ordered]@{
      Caption = [string]; Version = [string]; BuildNumber = [string]; OSArchitecture = [string] } }
  AntiVirusProduct       = @{ Namespace = 'root/SecurityCenter2'; Properties = [ordered]@{
      displayName = [string]; instanceGuid = [string]; pathToSignedProductExe = [string]; productState = [uint32]
      timestamp = [string] } }
  MSFT_MpComputerStatus  = @{ Namespace = 'root/Microsoft/Windows/Defender'; Properties = [ordered]@{
      AMRunningMode = [string]; AMServiceEnabled = [bool]; AntivirusEnabled = [bool]
      RealTimeProtectionEnabled = [bool]; IsTamperProtected = [bool] } }
  MSFT_MpPreference      = @{ Namespace = 'root/Microsoft/Windows/Defender'; Properties = [ordered]@{
      EnableControlledFolderAccess = [byte]; ExclusionPath = [string[]]; ExclusionProcess = [string[]]
      DisableRealtimeMonitoring = [bool] } }
  MSFT_MpThreatDetection = @{ Namespace = 'root/Microsoft/Windows/Defender'; Properties = [ordered]@{
      DetectionID = [string]; ThreatID = [long]; ProcessName = [string]; Resources = [string[]]
      InitialDetectionTime = [datetime]; ActionSuccess = [bool] } }
  MSFT_MpThreat          = @{ Namespace = 'root/Microsoft/Windows/Defender'; Properties = [ordered]@{
      ThreatID = [long]; ThreatName = [string]; SeverityID = [byte]; IsActive = [bool] } }
}

function ConvertTo-Typed($value, [type]$type) {
  if ($null -eq $value) { return $null }
  if ($type -eq [datetime]) { return ConvertTo-ScenarioDate $value }
  if ($type.IsArray) { return [string[]]@($value) }
  return $value -as $type
}

# An instance as Get-CimInstance returns it: every property of the class is there, those
# the scenario leaves out are $null. A property the class lacks is a fault of the scenario.
function New-Instance([string]$class, $values) {
  $schema = $classes[$class]
  foreach ($given in @($values.PSObject.Properties)) {
    if (-not $schema.Properties.Contains($given.Name)) { throw "scenario: $class has no property $($given.Name)" }
  }
  $properties = [ordered]@{}
  foreach ($name in $schema.Properties.Keys) {
    $properties[$name] = ConvertTo-Typed (Get-ScenarioField $values $name) $schema.Properties[$name]
  }
  $instance = [pscustomobject]$properties
  $instance.PSObject.TypeNames.Insert(0, "Microsoft.Management.Infrastructure.CimInstance#$($schema.Namespace)/$class")
  $instance
}

# The scenario's instances of a class, or the failure it names, written through $cmdlet.
function Write-Instances($cmdlet, [string]$class, $answer) {
  $failure = Get-Failure $answer
  if ($null -ne $failure) {
    $cmdlet.WriteError((New-StandInError $failure 'HRESULT 0x80041001' 'NotSpecified' $class))
    return
  }
  foreach ($values in @($answer)) {
    if ($null -ne $values) { $cmdlet.WriteObject((New-Instance $class $values)) }
  }
}

# --- CIM and Defender ------------------------------------------------------------------------

function Get-CimInstance {
  [CmdletBinding()]
  param([Parameter(Mandatory, Position = 0)][string]$ClassName, [string]$Namespace = 'root/cimv2')
  $schema = $classes[$ClassName]
  if (-not $schema) {
    $PSCmdlet.WriteError((New-StandInError 'Invalid class ' 'HRESULT 0x80041010' 'MetadataError' $ClassName))
    return
  }
  if ($Namespace.Replace('\', '/') -ne $schema.Namespace) {
    $PSCmdlet.WriteError((New-StandInError 'Invalid namespace ' 'HRESULT 0x8004100e' 'MetadataError' $Namespace))
    return
  }
  Write-Instances $PSCmdlet $ClassName (Get-ScenarioField (Get-Scenario 'cim') $ClassName)
}

function Get-MpComputerStatus {
  [CmdletBinding()] param()
  Write-Instances $PSCmdlet MSFT_MpComputerStatus (Get-ScenarioField (Get-Scenario 'defender') 'status')
}

function Get-MpPreference {
  [CmdletBinding()] param()
  Write-Instances $PSCmdlet MSFT_MpPreference (Get-ScenarioField (Get-Scenario 'defender') 'preferences')
}

function Get-MpThreatDetection {
  [CmdletBinding()] param()
  Write-Instances $PSCmdlet MSFT_MpThreatDetection (Get-ScenarioField (Get-Scenario 'defender') 'detections')
}

function Get-MpThreat {
  [CmdletBinding()] param()
  Write-Instances $PSCmdlet MSFT_MpThreat (Get-ScenarioField (Get-Scenario 'defender') 'threats')
}

# --- locale, clock, processes, event log ------------------------------------------------------

function Get-WinSystemLocale {
  [CmdletBinding()] param()
  $answer = Get-Scenario 'systemLocale'
  $failure = Get-Failure $answer
  if ($null -ne $failure) {
    $PSCmdlet.WriteError((New-StandInError $failure 'SystemLocaleUnavailable' 'NotSpecified' $null))
    return
  }
  [Globalization.CultureInfo]::new([string]$answer)
}

# Only the form the scripts use, the current time, which the scenario fixes so that its
# "last 30 days" stay put.
function Get-Date {
  [CmdletBinding()] param()
  ConvertTo-ScenarioDate (Get-Scenario 'now')
}

function Get-Process {
  [CmdletBinding()] param()
  $id = 4
  foreach ($name in @(Get-Scenario 'processes')) {
    if ($null -eq $name) { continue }
    $process = [pscustomobject]@{ ProcessName = [string]$name; Id = [int]($id += 4) }
    $process.PSObject.TypeNames.Insert(0, 'System.Diagnostics.Process')
    $process
  }
}

# Events of the FilterHashtable's LogName, ProviderName and StartTime, newest first; no
# matching event is an error, as the cmdlet reports it.
function Get-WinEvent {
  [CmdletBinding()]
  param([Parameter(Mandatory)][hashtable[]]$FilterHashtable, [long]$MaxEvents = 0)
  $answer = Get-Scenario 'events'
  $failure = Get-Failure $answer
  if ($null -ne $failure) {
    $PSCmdlet.WriteError((New-StandInError $failure 'EventLogException' 'NotSpecified' $null))
    return
  }
  $found = foreach ($filter in $FilterHashtable) {
    foreach ($e in @($answer)) {
      if ($null -eq $e) { continue }
      $record = [pscustomobject][ordered]@{
        Id               = [int]$e.Id
        ProviderName     = [string]$e.ProviderName
        LogName          = [string](Get-ScenarioField $e 'LogName')
        TimeCreated      = [Nullable[datetime]](ConvertTo-ScenarioDate $e.TimeCreated)
        LevelDisplayName = 'Error'
        Message          = [string](Get-ScenarioField $e 'Message')
      }
      if (-not $record.LogName) { $record.LogName = 'Application' }
      if ($filter['LogName'] -and @($filter['LogName']) -notcontains $record.LogName) { continue }
      if ($filter['ProviderName'] -and @($filter['ProviderName']) -notcontains $record.ProviderName) { continue }
      if ($filter['StartTime'] -and $record.TimeCreated -lt $filter['StartTime']) { continue }
      $record.PSObject.TypeNames.Insert(0, 'System.Diagnostics.Eventing.Reader.EventLogRecord')
      $record
    }
  }
  $found = @($found | Sort-Object -Property TimeCreated -Descending)
  if ($MaxEvents -gt 0) { $found = @($found | Select-Object -First $MaxEvents) }
  if ($found.Count -eq 0) {
    $PSCmdlet.WriteError((New-StandInError 'No events were found that match the specified selection criteria.' `
          'NoMatchingEventsFound' 'ObjectNotFound' $null))
    return
  }
  $found
}

# --- the registry and the file system ----------------------------------------------------------

# "HKLM:\SOFTWARE\X" and "HKEY_LOCAL_MACHINE\SOFTWARE\X" name the same key.
function ConvertTo-KeyName([string]$path) {
  $path = $path -replace '^Microsoft\.PowerShell\.Core\\Registry::', '' -replace '^Registry::', ''
  $path = $path -replace '^HKCU:\\?', 'HKEY_CURRENT_USER\' -replace '^HKLM:\\?', 'HKEY_LOCAL_MACHINE\'
  $path.TrimEnd('\')
}

function Test-RegistryPath([string]$path) { $path -match '^(HKCU:|HKLM:|HKEY_|Registry::|Microsoft\.PowerShell\.Core\\Registry::)' }

# The scenario's registry is a map of full key names to their values; a key exists when it
# or a key below it is listed. Names compare without regard to case, as Windows does.
function Get-KeyEntry([string]$name) {
  foreach ($entry in @((Get-Scenario 'registry').PSObject.Properties)) {
    if ($entry.Name -eq $name) { return $entry }
  }
  return $null
}

function Get-SubKeyNames([string]$name) {
  $prefix = $name + '\'
  $names = foreach ($entry in @((Get-Scenario 'registry').PSObject.Properties)) {
    if ($entry.Name.StartsWith($prefix, [StringComparison]::OrdinalIgnoreCase)) {
      $entry.Name.Substring($prefix.Length).Split('\')[0]
    }
  }
  # The registry keeps subkeys sorted; values stay in the order they were written.
  @($names | Sort-Object -Unique)
}

function Test-Key([string]$name) {
  (Get-KeyEntry $name) -or @(Get-SubKeyNames $name).Count -gt 0
}

# A value as .NET's RegistryKey.GetValue gives it, with its kind: a JSON string is REG_SZ, a
# number REG_DWORD, {"binary": [bytes]} REG_BINARY, {"qword": n}, {"multi": [...]} and
# {"expand": "..."} the others.
function ConvertTo-RegistryValue($data) {
  if ($data -is [string]) { return @{ Value = $data; Kind = 'String' } }
  if ($data -is [long] -or $data -is [int]) { return @{ Value = [int][long]$data; Kind = 'DWord' } }
  if ($data.PSObject.Properties['binary']) { return @{ Value = [byte[]]@($data.binary); Kind = 'Binary' } }
  if ($data.PSObject.Properties['qword']) { return @{ Value = [long]$data.qword; Kind = 'QWord' } }
  if ($data.PSObject.Properties['multi']) { return @{ Value = [string[]]@($data.multi); Kind = 'MultiString' } }
  if ($data.PSObject.Properties['expand']) { return @{ Value = [string]$data.expand; Kind = 'ExpandString' } }
  throw "scenario: registry value of unknown kind: $($data | ConvertTo-Json -Compress)"
}

function Get-KeyValues([string]$name) {
  $values = [ordered]@{}
  $entry = Get-KeyEntry $name
  if ($entry -and $null -ne $entry.Value) {
    foreach ($value in $entry.Value.PSObject.Properties) { $values[$value.Name] = ConvertTo-RegistryValue $value.Value }
  }
  $values
}

# The failure a key's scenario entry names ({"error": ...} in place of its values).
function Get-KeyFailure([string]$name) {
  $entry = Get-KeyEntry $name
  if ($entry) { return Get-Failure $entry.Value }
  return $null
}

# A key as Get-Item returns it: Microsoft.Win32.RegistryKey's members that the scripts use.
function New-RegistryKey([string]$name) {
  $stored = Get-KeyEntry $name
  if ($stored) { $name = $stored.Name }
  $key = [pscustomobject]@{ Name = $name; ValueCount = (Get-KeyValues $name).Count; SubKeyCount = @(Get-SubKeyNames $name).Count }
  $key.PSObject.TypeNames.Insert(0, 'Microsoft.Win32.RegistryKey')
  $methods = @{
    GetValueNames  = { , [string[]]@((Get-KeyValues $this.Name).Keys) }
    GetSubKeyNames = { , [string[]]@(Get-SubKeyNames $this.Name) }
    GetValue       = { param($valueName) $v = (Get-KeyValues $this.Name)[$valueName]; if ($v) { , $v.Value } }
    GetValueKind   = {
      param($valueName)
      $v = (Get-KeyValues $this.Name)[$valueName]
      if (-not $v) { throw [IO.IOException]::new('The specified registry key does not exist.') }
      [Microsoft.Win32.RegistryValueKind]$v.Kind
    }
    OpenSubKey     = {
      param($subName)
      $sub = $this.Name + '\' + $subName
      if (Test-Key $sub) { New-RegistryKey $sub }
    }
  }
  foreach ($method in $methods.GetEnumerator()) {
    $key.PSObject.Methods.Add([Management.Automation.PSScriptMethod]::new($method.Key, $method.Value))
  }
  $key
}

function New-PathNotFound([string]$path) {
  New-StandInError "Cannot find path '$path' because it does not exist." 'PathNotFound' 'ObjectNotFound' $path `
    ([Management.Automation.ItemNotFoundException])
}

function New-AccessDenied([string]$path, [string]$message) {
  New-StandInError $message 'System.Security.SecurityException' 'PermissionDenied' $path ([Security.SecurityException])
}

# A file system item: the folders and files the scenario lists, each with the drive it is on.
function Get-FileSystemEntry([string]$path) {
  $path = $path.Replace('/', '\').TrimEnd('\')
  foreach ($known in @(Get-Scenario 'folders') + @(Get-Scenario 'files')) {
    if ($null -ne $known -and $known.TrimEnd('\') -eq $path) { return $known }
  }
  return $null
}

function New-DriveInfo([string]$letter) {
  $drive = Get-ScenarioField (Get-Scenario 'drives') $letter
  # Free is the drive's available space in bytes, or $null when the drive cannot be read.
  $free = if ($null -ne $drive) { [long](Get-ScenarioField $drive 'free') } else { $null }
  $info = [pscustomobject]@{ Name = $letter; Root = "${letter}:\"; Provider = 'Microsoft.PowerShell.Core\FileSystem'; Free = $free }
  $info.PSObject.TypeNames.Insert(0, 'System.Management.Automation.PSDriveInfo')
  $info
}

function Get-Item {
  [CmdletBinding()]
  param([Parameter(Position = 0)][string[]]$Path, [string[]]$LiteralPath)
  foreach ($p in @($Path) + @($LiteralPath)) {
    if ($null -eq $p) { continue }
    if (Test-RegistryPath $p) {
      $name = ConvertTo-KeyName $p
      $failure = Get-KeyFailure $name
      if ($null -ne $failure) { $PSCmdlet.WriteError((New-AccessDenied $p $failure)); continue }
      if (Test-Key $name) { New-RegistryKey $name } else { $PSCmdlet.WriteError((New-PathNotFound $p)) }
      continue
    }
    $entry = Get-FileSystemEntry $p
    if ($null -eq $entry) { $PSCmdlet.WriteError((New-PathNotFound $p)); continue }
    $drive = if ($entry -match '^([A-Za-z]):') { New-DriveInfo $Matches[1].ToUpperInvariant() } else { $null }
    [pscustomobject]@{ FullName = $entry; Name = ($entry.TrimEnd('\') -split '\\')[-1]; PSDrive = $drive }
  }
}

# The values of a key as one object, as Get-ItemProperty gives them; a key without values
# gives nothing.
function New-ValuesObject([string]$name, [string[]]$only) {
  $values = Get-KeyValues $name
  $properties = [ordered]@{}
  foreach ($valueName in $values.Keys) {
    if ($only -and $only -notcontains $valueName) { continue }
    $properties[$valueName] = $values[$valueName].Value
  }
  if ($properties.Count -eq 0) { return }
  $stored = (Get-KeyEntry $name).Name
  $properties['PSPath'] = "Microsoft.PowerShell.Core\Registry::$stored"
  $properties['PSChildName'] = $stored.Split('\')[-1]
  [pscustomobject]$properties
}

function Get-ItemProperty {
  [CmdletBinding()]
  param([Parameter(Position = 0)][string[]]$Path, [string[]]$LiteralPath, [Parameter(Position = 1)][string[]]$Name)
  $keys = foreach ($p in @($Path)) {
    if ($null -eq $p) { continue }
    $keyName = ConvertTo-KeyName $p
    if ($keyName.EndsWith('\*')) {
      $parent = $keyName.Substring(0, $keyName.Length - 2)
      if (-not (Test-Key $parent)) { $PSCmdlet.WriteError((New-PathNotFound $p)); continue }
      foreach ($sub in Get-SubKeyNames $parent) { @{ Name = "$parent\$sub"; Path = $p } }
    } else {
      @{ Name = $keyName; Path = $p }
    }
  }
  $keys = @($keys) + @(foreach ($p in @($LiteralPath)) { if ($null -ne $p) { @{ Name = (ConvertTo-KeyName $p); Path = $p } } })
  foreach ($key in $keys) {
    $failure = Get-KeyFailure $key.Name
    if ($null -ne $failure) { $PSCmdlet.WriteError((New-AccessDenied $key.Path $failure)); continue }
    if (-not (Test-Key $key.Name)) { $PSCmdlet.WriteError((New-PathNotFound $key.Path)); continue }
    $values = Get-KeyValues $key.Name
    foreach ($valueName in @($Name)) {
      if ($null -ne $valueName -and -not $values.Contains($valueName)) {
        $stored = (Get-KeyEntry $key.Name).Name
        $PSCmdlet.WriteError((New-StandInError "Property $valueName does not exist at path $stored." `
              'System.Management.Automation.PSArgumentException' 'InvalidArgument' $valueName))
      }
    }
    New-ValuesObject $key.Name $Name
  }
}

function Test-Path {
  [CmdletBinding()]
  param([Parameter(Position = 0)][string[]]$Path, [string[]]$LiteralPath)
  foreach ($p in @($Path) + @($LiteralPath)) {
    if ($null -eq $p) { continue }
    if (Test-RegistryPath $p) { Test-Key (ConvertTo-KeyName $p) } else { $null -ne (Get-FileSystemEntry $p) }
  }
}

# Windows joins with a backslash, whatever the system the test runs on.
function Join-Path {
  [CmdletBinding()]
  param([Parameter(Mandatory, Position = 0)][string]$Path, [Parameter(Mandatory, Position = 1)][string]$ChildPath)
  $Path.TrimEnd('\') + '\' + $ChildPath.TrimStart('\')
}

# --- what the scripts ask .NET and only Windows answers ------------------------------------------

# Each probe script keeps such a call inside a function of its own; an alias is found before
# a function, so these answer in its place.
function Get-StandInAdministrator { [bool](Get-Scenario 'administrator') }
function Get-StandInWindowsFolder { [string](Get-Scenario 'windowsFolder') }
New-Alias -Name Test-CheckerAdministrator -Value Get-StandInAdministrator
New-Alias -Name Get-WindowsFolder -Value Get-StandInWindowsFolder

# --- the scenario's settings and the exit report ----------------------------------------------

$culture = [Globalization.CultureInfo]::new([string](Get-Scenario 'culture'))
[Globalization.CultureInfo]::CurrentCulture = $culture
[Globalization.CultureInfo]::CurrentUICulture = $culture
foreach ($variable in @((Get-Scenario 'env').PSObject.Properties)) {
  [Environment]::SetEnvironmentVariable($variable.Name, [string]$variable.Value)
}

# The report runs in an event action, outside this module, so it holds all it needs.
$null = Register-EngineEvent -SourceIdentifier PowerShell.Exiting -Action {
  $faults = [Collections.Generic.List[string]]::new()
  foreach ($record in @($global:Error)) {
    $marked = $false
    for ($e = $record.Exception; $e; $e = $e.InnerException) { if ($e.Data['StandIn']) { $marked = $true } }
    if ($marked) { continue }
    $where = $record.InvocationInfo
    $at = if ($where -and $where.ScriptName) {
      '{0}:{1}' -f (Split-Path -Leaf $where.ScriptName), $where.ScriptLineNumber
    } elseif ($where -and $where.ScriptLineNumber -gt 0) {
      '{0}:{1}' -f $env:STANDIN_SCRIPT_NAME, ($where.ScriptLineNumber - [int]$env:STANDIN_FIRST_LINES)
    } else {
      $env:STANDIN_SCRIPT_NAME
    }
    # $Error holds the newest first.
    $faults.Insert(0, "${at}: $($record.Exception.Message)")
  }
  if ($faults.Count -gt 0 -and $env:STANDIN_ERRORS) { [IO.File]::AppendAllLines($env:STANDIN_ERRORS, $faults) }
}

Export-ModuleMember -Function Get-CimInstance, Get-MpComputerStatus, Get-MpPreference, Get-MpThreatDetection,
  Get-MpThreat, Get-WinSystemLocale, Get-Date, Get-Process, Get-WinEvent, Get-Item, Get-ItemProperty, Test-Path,
  Join-Path, Get-StandInAdministrator, Get-StandInWindowsFolder -Alias Test-CheckerAdministrator, Get-WindowsFolder
