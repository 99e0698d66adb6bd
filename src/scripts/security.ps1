# probe: security
$inv = [Globalization.CultureInfo]::InvariantCulture

try {
  foreach ($product in Get-CimInstance -Namespace root/SecurityCenter2 -ClassName AntiVirusProduct -ErrorAction Stop) {
    $realTime = 'off'
    if ($product.productState -band 0x1000) { $realTime = 'ON' }
    "Antivirus installed: $($product.displayName) (real-time protection $realTime)"
  }
} catch {
  "Antivirus list unavailable: $($_.Exception.Message)"
}

try {
  $status = Get-MpComputerStatus -ErrorAction Stop
  "Microsoft Defender: antivirus=$($status.AntivirusEnabled) real-time=$($status.RealTimeProtectionEnabled) mode=$($status.AMRunningMode)"
} catch {
  "Microsoft Defender status unavailable: $($_.Exception.Message)"
}

try {
  $policy = Get-ItemProperty -LiteralPath 'HKLM:\SYSTEM\CurrentControlSet\Control\CI\Policy' -Name VerifiedAndReputablePolicyState -ErrorAction Stop
  $state = $policy.VerifiedAndReputablePolicyState
  $text = switch ($state) {
    0 { 'off' }
    1 { 'ON - it can block unsigned game files' }
    2 { 'evaluation mode' }
    default { "unknown ($state)" }
  }
  "Smart App Control: $text"
} catch {}

try {
  $preferences = Get-MpPreference -ErrorAction Stop
  if ($preferences.EnableControlledFolderAccess -eq 1) {
    'Controlled folder access: ON (ransomware protection) - it can block the patcher from writing files'
  }
  # Without administrator rights Defender answers "N/A: ..." instead of the real list.
  $exclusions = @($preferences.ExclusionPath | Where-Object { $_ -and -not "$_".StartsWith('N/A', [StringComparison]::Ordinal) })
  if ($exclusions.Count -gt 0) {
    'Defender exclusions: ' + ($exclusions -join '; ')
  }
} catch {}

try {
  $detections = @(Get-MpThreatDetection -ErrorAction Stop | Sort-Object -Property InitialDetectionTime -Descending | Select-Object -First 20)
  if ($detections.Count -eq 0) {
    'Defender detections: none recorded'
  } else {
    $threats = @(Get-MpThreat -ErrorAction SilentlyContinue)
    $recentSince = (Get-Date).AddDays(-30)
    foreach ($detection in $detections) {
      $age = 'DETECTION-OLD'
      if ($detection.InitialDetectionTime -gt $recentSince) { $age = 'DETECTION-RECENT' }
      $threat = $threats | Where-Object { $_.ThreatID -eq $detection.ThreatID } | Select-Object -First 1
      $threatName = ''
      if ($threat) { $threatName = "$($threat.ThreatName)" }
      $age + ' ' + $detection.InitialDetectionTime.ToString('yyyy-MM-dd HH:mm', $inv) + ' | ' + $threatName + ' | ' + ($detection.Resources -join '; ')
    }
  }
} catch {
  "Defender detection history unavailable: $($_.Exception.Message) (running the checker as administrator may help)"
}

# Each block above deals with its own failures, so a failed last query must not turn
# into the exit status of the whole probe.
exit 0
