// PLACEHOLDER until the GRF work lands; deleted by it.
#include <stdexcept>
#include "check_grf.h"
#include "grf.h"
#include "scan.h"
namespace velmar {
std::string entryKey(std::string_view raw) { return std::string(raw); }
bool compareGRF(Report&, Section&, const localFile&, const MFile&) { throw std::logic_error("pending"); }
void checkGRFStructure(Report&, Section&, const localFile&, bool) { throw std::logic_error("pending"); }
std::unique_ptr<MGRF> describeGRF(const localFile&, bool) { throw std::logic_error("pending"); }
}  // namespace velmar
