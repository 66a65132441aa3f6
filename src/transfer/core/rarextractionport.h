#pragma once
// The program's archive extraction for the game library: IExtractionPort over the RAR extraction.
// Stateless; any thread may use one instance, several extractions may run at once.

#include "services/extractionport.h"

namespace transfer {

class RarExtractionPort final : public IExtractionPort {
public:
    int ExtractArchive(const std::string& archivePath, const std::string& folder,
                       ExtractProgressCallback callback, void* context) override;
};

}  // namespace transfer
