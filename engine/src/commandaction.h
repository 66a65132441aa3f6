#pragma once
// CCommandAction: what sends the engine's exchanges (CLocalClientCommandAction over the UDP
// service).

namespace kestrel {

class CLogicPackagePair;

class CCommandAction {
public:
    virtual ~CCommandAction() = default;
    virtual bool Send(CLogicPackagePair* pair, int flags) = 0;
    virtual bool SendAll(CLogicPackagePair* pair) = 0;
};

}  // namespace kestrel
