# probe: events
$inv = [Globalization.CultureInfo]::InvariantCulture
$folder = "$env:CHK_CLIENT".TrimEnd('\') + '\'
$exe = "$env:CHK_EXE"
$since = (Get-Date).AddDays(-30)

# No events at all is reported by Get-WinEvent as an error; both mean "nothing recorded".
try {
  $events = @(Get-WinEvent -FilterHashtable @{ LogName = 'Application'; ProviderName = 'Application Error', 'Application Hang'; StartTime = $since } -ErrorAction Stop)
} catch {
  $events = @()
}

$gameEvents = @($events | Where-Object {
    $message = "$($_.Message)"
    $message.IndexOf($folder, [StringComparison]::OrdinalIgnoreCase) -ge 0 -or
    $message.IndexOf($exe, [StringComparison]::OrdinalIgnoreCase) -ge 0
  } | Select-Object -First 12)

if ($gameEvents.Count -eq 0) {
  'No crash or hang events for the game in the last 30 days.'
}
foreach ($record in $gameEvents) {
  '----- ' + $record.TimeCreated.ToString('yyyy-MM-dd HH:mm:ss', $inv) + ' [' + $record.ProviderName + ' / event ' + $record.Id + ']'
  "$($record.Message)" -split '\r\n|\r|\n' | Where-Object { $_.Trim() } | Select-Object -First 30
}

# Each block above deals with its own failures, so a failed last query must not turn
# into the exit status of the whole probe.
exit 0
