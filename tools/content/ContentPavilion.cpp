#include "tools/content/ContentCommon.h"
namespace content { bool MakePavilions(const Context&) { return true; } }
