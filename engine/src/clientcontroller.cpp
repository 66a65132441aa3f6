#include "clientcontroller.h"

#include "baselog.h"

namespace kestrel {

bool CClientController::Register(uint64_t* id) {
    if (!id) return false;
    *id = 0;
    if (!sender_ || !settings_) return false;
    return false;
}

bool CClientController::Run(uint64_t* id) {
    if (!id) return false;
    if (*id == 0) {
        LogPrint("客户端id无效， 从新注册\n");
        if (!Register(id)) {
            LogPrint("用户注册失败,请检查注册服务器");
            return false;
        }
    }
    // The server list, login and threads come with the protocol layer.
    LogPrint("获取服务器列表失败\n");
    return false;
}

}  // namespace kestrel
