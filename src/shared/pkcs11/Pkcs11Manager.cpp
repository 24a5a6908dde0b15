#include "shared/pkcs11/Pkcs11Manager.h"

#include "shared/pkcs11/DeferredPkcs11Manager.h"

#include <vector>

namespace keyvane {

Pkcs11Manager::Pkcs11Manager(std::shared_ptr<Pkcs11Library> library, std::chrono::milliseconds pollInterval)
    : library_(std::move(library)), pollInterval_(pollInterval) {
    try {
        ensureInitialized();
    } catch (const Pkcs11Error&) {
        // Tried again when monitoring starts, whose stream then ends with the module's answer.
    }
}

Pkcs11Manager::Pkcs11Manager(Pkcs11Error loadFailure)
    : loadFailure_(std::move(loadFailure)), pollInterval_(defaultPollInterval) {}

Pkcs11Manager::~Pkcs11Manager() {
    std::unique_lock startLock(startMutex_);
    {
        std::lock_guard lock(mutex_);
        isMonitoringEnabled_ = false;
        ++generation_;
        if (events_) {
            events_->finish();
            events_.reset();
        }
    }
    endProducer(startLock);
    std::vector<Pkcs11Token> forgotten;
    for (auto& [slot, token] : availableTokens_) {
        forgotten.push_back(std::move(token));
    }
    availableTokens_.clear();
    if (library_ && isInitialized_) {
        closeSessions(forgotten);
        library_->finalize();
    }
}

void Pkcs11Manager::ensureInitialized() {
    if (!library_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (isInitialized_) {
            return;
        }
    }
    library_->initialize();
    std::lock_guard lock(mutex_);
    isInitialized_ = true;
}

void Pkcs11Manager::closeSessions(const std::vector<Pkcs11Token>& tokens, bool logOutFirst) {
    for (const auto& token : tokens) {
        if (logOutFirst) {
            library_->logout(token.sessionHandle());
        }
        // A token with a limit on open sessions would otherwise stop appearing after a few
        // stops, removals or swaps.
        library_->closeSession(token.sessionHandle());
    }
}

void Pkcs11Manager::endProducer(std::unique_lock<std::mutex>& startLock) {
    (void)startLock; // held by the caller: nobody starts another producer meanwhile
    wake_.notify_all();
    if (producer_.joinable()) {
        producer_.join();
    }
}

Pkcs11TokenEventStream Pkcs11Manager::startMonitoring() {
    std::unique_lock startLock(startMutex_);
    auto [stream, events] = Pkcs11TokenEventStream::make();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // An earlier producer ends before this one starts, so no two ever share the table
        // or split the events between two streams.
        ++generation_;
        if (events_) {
            events_->finish();
        }
        events_ = events;
        unreadableSlots_.clear(); // the new producer scans the slots again
    }
    endProducer(startLock);
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
        isMonitoringEnabled_ = true;
    }
    producer_ = std::thread([this, generation, events = std::move(events)] { produce(generation, events); });
    return stream;
}

void Pkcs11Manager::stopMonitoring() {
    std::unique_lock startLock(startMutex_);
    std::vector<Pkcs11Token> forgotten;
    {
        std::lock_guard lock(mutex_);
        isMonitoringEnabled_ = false;
        ++generation_;
        if (events_) {
            events_->finish();
            events_.reset();
        }
        // Taken out at once: no producer may enter a token any more (the generation moved on).
        for (auto& [slot, token] : availableTokens_) {
            forgotten.push_back(std::move(token));
        }
        availableTokens_.clear();
        unreadableSlots_.clear();
    }
    wake_.notify_all();
    closeSessions(forgotten, true);
}

std::vector<std::shared_ptr<Pkcs11TokenProtocol>> Pkcs11Manager::tokensWithSerial(const std::string& serial) {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Pkcs11TokenProtocol>> tokens;
    for (const auto& [slot, token] : availableTokens_) {
        if (token.serial() == serial) {
            tokens.push_back(std::make_shared<Pkcs11Token>(token));
        }
    }
    return tokens;
}

bool Pkcs11Manager::waitForNextCycle(std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, pollInterval_, [&] { return !isCurrentLocked(generation); });
    return isCurrentLocked(generation);
}

void Pkcs11Manager::produce(std::uint64_t generation, const Continuation& events) {
    try {
        if (loadFailure_) {
            throw *loadFailure_;
        }
        ensureInitialized();

        std::set<CK_SLOT_ID> seen; // slots with a token, for the slot-list comparison
        for (const auto slot : library_->getSlotList()) {
            if (!library_->isTokenPresent(slot)) {
                continue;
            }
            seen.insert(slot);
            handleArrival(generation, events, slot);
        }
        // Every token present at the start is announced: from here on the events are changes.
        events.scanned();

        bool pollsSlotEvents = true;
        while (waitForNextCycle(generation)) {
            if (pollsSlotEvents) {
                std::optional<CK_SLOT_ID> slot;
                try {
                    slot = library_->pollSlotEvent();
                } catch (const Pkcs11Error& error) {
                    const auto* internal = error.as<Pkcs11Error::internalError>();
                    if (internal == nullptr || internal->rv != CKR_FUNCTION_NOT_SUPPORTED) {
                        throw;
                    }
                    pollsSlotEvents = false;
                }
                if (slot) {
                    handleSlotEvent(generation, events, *slot);
                }
            }
            if (!pollsSlotEvents) {
                compareSlotLists(generation, events, seen);
            }
        }
        events.finish();
    } catch (const Pkcs11Error& error) {
        events.finish(error);
    } catch (const std::exception& error) {
        events.finish(Pkcs11Error::internal("startMonitoring()", {.desc = error.what()}));
    }
}

namespace {

// The token in a slot, as its opening found it: opened, or not listed, and then whether the
// module answered a call of its discovery with an error (a token that is there and cannot be
// read, which the user is told of) rather than failed one of our own checks of what it is (an
// unsupported model, never listed).
struct Opening {
    std::optional<Pkcs11Token> token;
    bool unreadable = false;
};

Opening openToken(const std::shared_ptr<Pkcs11Library>& library, CK_SLOT_ID slot) {
    Opening opening;
    try {
        opening.token = Pkcs11Token::open(library, slot);
    } catch (const Pkcs11Error& error) {
        const auto* internal = error.as<Pkcs11Error::internalError>();
        opening.unreadable = internal != nullptr && internal->rv.has_value();
    } catch (const std::exception&) {
    }
    return opening;
}

} // namespace

void Pkcs11Manager::noteReadability(const Continuation& events, CK_SLOT_ID slot, bool unreadable) {
    if (unreadable == unreadableSlots_.contains(slot)) {
        return;
    }
    if (unreadable) {
        unreadableSlots_.insert(slot);
        events.yield(pkcs11_token_event::unreadable{slot});
    } else {
        unreadableSlots_.erase(slot);
        events.yield(pkcs11_token_event::unreadableLeft{slot});
    }
}

void Pkcs11Manager::handleArrival(std::uint64_t generation, const Continuation& events, CK_SLOT_ID slot) {
    auto [token, unreadable] = openToken(library_, slot);
    std::vector<Pkcs11Token> forgotten;
    {
        std::lock_guard lock(mutex_);
        if (!isCurrentLocked(generation)) {
            if (token) {
                forgotten.push_back(std::move(*token)); // opened after a stop: nobody will use it
            }
        } else {
            // An unsupported token is never listed; one that cannot be read is named by its slot.
            noteReadability(events, slot, unreadable);
            if (token) {
                if (const auto known = availableTokens_.find(slot); known != availableTokens_.end()) {
                    forgotten.push_back(std::move(known->second));
                }
                availableTokens_.insert_or_assign(slot, *token);
                events.yield(pkcs11_token_event::added{token->serial()});
            }
        }
    }
    closeSessions(forgotten);
}

void Pkcs11Manager::handleSlotEvent(std::uint64_t generation, const Continuation& events, CK_SLOT_ID slot) {
    // Not listed when it does not open; whatever was known in the slot still leaves below,
    // since the event says the slot changed and its old session is gone.
    Opening opening;
    if (library_->isTokenPresent(slot)) {
        opening = openToken(library_, slot);
    }
    auto& token = opening.token;
    std::vector<Pkcs11Token> forgotten;
    {
        std::lock_guard lock(mutex_);
        if (!isCurrentLocked(generation)) {
            if (token) {
                forgotten.push_back(std::move(*token));
            }
        } else {
            if (const auto known = availableTokens_.find(slot); known != availableTokens_.end()) {
                const std::string serial = known->second.serial();
                forgotten.push_back(std::move(known->second));
                availableTokens_.erase(known);
                events.yield(pkcs11_token_event::removed{serial});
            }
            noteReadability(events, slot, opening.unreadable);
            if (token) {
                availableTokens_.insert_or_assign(slot, *token);
                events.yield(pkcs11_token_event::added{token->serial()});
            }
        }
    }
    closeSessions(forgotten);
}

void Pkcs11Manager::compareSlotLists(std::uint64_t generation, const Continuation& events,
                                     std::set<CK_SLOT_ID>& seen) {
    const auto list = library_->getSlotList();
    const std::set<CK_SLOT_ID> present(list.begin(), list.end());
    for (const auto slot : seen) {
        if (present.count(slot) == 0) {
            handleSlotEvent(generation, events, slot); // no token now: a removal at most
        }
    }
    for (const auto slot : present) {
        if (seen.count(slot) == 0) {
            handleArrival(generation, events, slot);
        }
    }
    seen = present;
}

std::shared_ptr<Pkcs11ManagerProtocol> makeLivePkcs11Manager() {
    return std::make_shared<DeferredPkcs11Manager>([]() -> std::shared_ptr<Pkcs11ManagerProtocol> {
        try {
            return std::make_shared<Pkcs11Manager>(Pkcs11Library::load(Pkcs11Library::configuredModulePath()));
        } catch (const Pkcs11Error& error) {
            return std::make_shared<Pkcs11Manager>(error);
        }
    });
}

} // namespace keyvane
