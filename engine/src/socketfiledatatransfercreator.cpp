/*
 * Makes the transfer object for a protocol type, null for an unknown one, and takes it back:
 * Destroy accepts null and stops a transfer before deleting it.
 */
#include "p2sfiledatatransferbyftp.h"
#include "socketfiledatatransfer.h"
#include "socketfiledatatransferbyhttp.h"

namespace kestrel {

CSocketFileDataTransfer* CSocketFiledataTransferCreator::Create(int type) {
    if (type == kHttp) return new CSocketFileDataTransferByHTTP;
    if (type == kFtp) return new CP2SFileDataTransferByFtp;
    return nullptr;
}

void CSocketFiledataTransferCreator::Destroy(CSocketFileDataTransfer* transfer) {
    if (!transfer) return;
    transfer->Stop();
    delete transfer;
}

}  // namespace kestrel
