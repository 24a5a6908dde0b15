/*
 * Wraps a PKCS#11 manager that the factory builds only when first needed. Starting to monitor
 * builds it, while stopping and token lookups use it only if it already exists, so they never
 * build one. A mutex guards the pointer, and calls are forwarded after the lock is released.
 */
#include "shared/pkcs11/DeferredPkcs11Manager.h"

namespace keyvane {

DeferredPkcs11Manager::DeferredPkcs11Manager(Factory make) : make_(std::move(make)) {}

std::shared_ptr<Pkcs11ManagerProtocol> DeferredPkcs11Manager::made() {
    std::lock_guard lock(mutex_);
    return manager_;
}

std::shared_ptr<Pkcs11ManagerProtocol> DeferredPkcs11Manager::make() {
    std::lock_guard lock(mutex_);
    if (!manager_) {
        manager_ = make_();
    }
    return manager_;
}

Pkcs11TokenEventStream DeferredPkcs11Manager::startMonitoring() {
    return make()->startMonitoring();
}

void DeferredPkcs11Manager::stopMonitoring() {
    if (auto manager = made()) {
        manager->stopMonitoring();
    }
}

std::vector<std::shared_ptr<Pkcs11TokenProtocol>> DeferredPkcs11Manager::tokensWithSerial(const std::string& serial) {
    auto manager = made();
    // With no manager built yet, there are no tokens to report: the answer is an empty list.
    return manager ? manager->tokensWithSerial(serial) : std::vector<std::shared_ptr<Pkcs11TokenProtocol>>{};
}

} // namespace keyvane
