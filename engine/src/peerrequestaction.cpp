#include "peerrequestaction.h"

#include "basepackage.h"
#include "clientrequestactionprocessor.h"

namespace kestrel {

void CPeerRequestAction::Receive(std::unique_ptr<CBasePackage> package) {
    if (!package) return;
    for (CClientRequestActionProcessor* part : {controller_, download_, upload_})
        if (part && part->HandlePackage(package.get())) break;
    // Whoever took it read what it needed; the package ends here.
}

}  // namespace kestrel
