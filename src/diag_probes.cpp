// The Windows information sections: one PowerShell probe per fact family, each filed as
// its own report section, with the telling lines handed to the classifiers.
#include "diag_probes.h"
#include "diag_scripts.h"
#include "diag_windows.h"
#include "interpret.h"

namespace velmar {
namespace {

constexpr auto kProcessListTimeout = std::chrono::seconds(30);

std::vector<std::string> Probe(Report& r, const std::string& title, std::string_view script, const EnvVars& env) {
  return addPS(r, title, std::string(script), env);
}

}  // namespace

void systemDiagnostics(Report& r, const std::string& root, const std::string& mainExe) {
  // The scripts are fixed text; the folder and the executable reach them only this way.
  const EnvVars env = {{"CHK_CLIENT", root}, {"CHK_EXE", mainExe}};

  const std::vector<std::string> system = Probe(r, "SYSTEM", embedded::scriptSystem, env);
  classifySecurity(r, Probe(r, "ANTIVIRUS / WINDOWS DEFENDER", embedded::scriptSecurity, env), root);
  const int events =
      classifyEvents(r, Probe(r, "WINDOWS CRASH/HANG EVENTS FOR THE GAME (last 30 days)", embedded::scriptEvents, env));
  checkGPUs(r, system, events > 0 || r.CrashLogFound);
  classifyCompat(r, Probe(r, "COMPATIBILITY SETTINGS ON GAME FILES", embedded::scriptCompat, env));
  Probe(r, "RAGNAROK SETTINGS (registry, written by Setup)", embedded::scriptRagnarokSettings, env);
  Probe(r, "RUNTIMES", embedded::scriptRuntimes, env);

  // A failed process list only means that no known program is seen running.
  const PSResult procs = runPS(std::string(embedded::scriptProcesses), {}, kProcessListTimeout);
  classifyProcs(r, r.Section("PROGRAMS RUNNING THAT CAN HOOK INTO GAMES"), procs.lines);
}

}  // namespace velmar
