#pragma once

#include "flowkeep/MainExecutor.h"
#include "flowkeep/SerialExecutor.h"
#include "shared/pkcs11/Pkcs11ManagerProtocol.h"
#include "shared/redux/DebouncedCollector.h"
#include "shared/redux/TokenMonitoringError.h"
#include "shared/redux/TokenMonitoringEvent.h"
#include "shared/middlewares/MiddlewareSupport.h"
#include "shared/middlewares/TokenInfoReading.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keyvane {

// Shared by the start and stop middlewares of one store.
//
// Runs: which monitoring run may still deliver its lists, counted on the main thread as the
// store's reducer counts them (see TokenMonitoringRun). Each list carries its run, and the
// reducer drops lists of a run that has ended; the gate only spares yielding them.
//
// Commands: the manager's startMonitoring and stopMonitoring calls run one at a time on one
// queue, in the order the actions were sent, so a stop never reaches the manager after a newer
// start (which would end the new run's stream).
class TokenMonitoringGate {
public:
    TokenMonitoringGate() : commands_(std::make_unique<flowkeep::SerialExecutor>("token-monitoring")) {}

    // On the main thread.
    TokenMonitoringRun begin() {
        const auto run = nextTokenMonitoringRun(current_.load());
        current_.store(run);
        return run;
    }
    void retire() { current_.store(nextTokenMonitoringRun(current_.load())); }
    bool isCurrent(TokenMonitoringRun run) const { return current_.load() == run; }

    // Queues a call to the manager behind those queued before it. A command that cannot be
    // queued any more (the store is going away) is dropped, and with it its stream's producer.
    void command(std::function<void()> call) { (void)commands_->post(std::move(call)); }

private:
    std::atomic<TokenMonitoringRun> current_{0};
    std::unique_ptr<flowkeep::SerialExecutor> commands_;
};

// Turns the PKCS#11 manager's arrivals and removals into token events, yielded as
// receiveTokenEvents lists. The tokens present when monitoring starts come first, as one list
// as soon as the manager's initial scan is over, also when there are none: until that first
// list the login sheet knows nothing of the tokens and says nothing about them. Every later
// change is gathered until 1000 ms pass without a new one, so that tokens plugged in together
// arrive together. A token that is there and cannot be read comes as such, by its slot. A run
// that fails ends with TokenMonitoringError, which the login keeps until the next run.
template <class Action>
class OnStartMonitoring final : public flowkeep::Middleware<Action> {
public:
    static constexpr std::chrono::milliseconds dueTime{1000};

    OnStartMonitoring(flowkeep::MainExecutor& executor, std::shared_ptr<TokenMonitoringGate> gate)
        : pkcsManager_(Dependencies::get(keyvane::pkcs11Manager)), executor_(executor), gate_(std::move(gate)) {}

    std::optional<flowkeep::ActionStream<Action>> process(const Action& action) override {
        if (!action.template is<typename Action::startMonitoring>()) {
            return std::nullopt;
        }
        const auto run = gate_->begin();
        auto made = flowkeep::ActionStream<Action>::make();
        auto stream = std::move(made.first);
        auto sink = std::move(made.second);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        const auto deliver = [sink, gate = gate_, run, ended](std::vector<TokenMonitoringEvent> events) {
            if (!ended->load() && gate->isCurrent(run)) {
                sink.yield(typename Action::receiveTokenEvents{std::move(events), run});
            }
        };
        auto collector = std::make_shared<DebouncedCollector<TokenMonitoringEvent>>(executor_, dueTime, deliver);
        // The manager is told to start in its turn among the start and stop commands; the
        // events are then read on the pool, since a run lasts as long as the window is open.
        gate_->command([manager = pkcsManager_, collector, ended, deliver, sink = std::move(sink)] {
            std::shared_ptr<Pkcs11TokenEventStream> events;
            try {
                events = std::make_shared<Pkcs11TokenEventStream>(manager->startMonitoring());
            } catch (...) {
                // Nothing can be seen of the tokens: that is this run's report, before its error.
                deliver({});
                endRun(*collector, *ended, sink, std::current_exception());
                return;
            }
            flowkeep::TaskPool::shared().spawn([manager, collector, ended, deliver, sink, events] {
                std::exception_ptr failure;
                try {
                    // Yielded before any later change reaches the collector, so it stays first.
                    std::vector<TokenMonitoringEvent> present;
                    for (const auto& event : events->initialScan()) {
                        if (auto converted = convert(*manager, event)) {
                            present.push_back(std::move(*converted));
                        }
                    }
                    deliver(std::move(present));
                    while (const auto event = events->next()) {
                        if (auto converted = convert(*manager, *event)) {
                            collector->receive(std::move(*converted));
                        }
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
                endRun(*collector, *ended, sink, failure);
            });
        });
        return stream;
    }

private:
    // What is connected under the event's serial now, since two tokens can share a serial: an
    // arrival or a removal that leaves one token of it carries that token as read now, one that
    // leaves several carries the first of them (read without a call to either) marked shared,
    // and a removal that leaves none removes the serial. Each event is told after its change to
    // the manager's table, so the last one told of a serial says how that serial stands. An
    // arrival gone again before it could be read (pulled out at once, or monitoring stopped
    // meanwhile) gives nothing to show: its removal follows.
    static std::optional<TokenMonitoringEvent> convert(Pkcs11ManagerProtocol& manager, const Pkcs11TokenEvent& event) {
        // A token that could not be opened has no serial yet: it is told by its slot.
        if (const auto* unreadable = event.as<Pkcs11TokenEvent::unreadable>()) {
            return TokenMonitoringEvent::addUnreadableToken{std::to_string(unreadable->slot)};
        }
        if (const auto* left = event.as<Pkcs11TokenEvent::unreadableLeft>()) {
            return TokenMonitoringEvent::removeUnreadableToken{std::to_string(left->slot)};
        }
        const auto tokens = manager.tokensWithSerial(event.serial());
        if (tokens.empty()) {
            if (event.as<Pkcs11TokenEvent::added>() != nullptr) {
                return std::nullopt;
            }
            return TokenMonitoringEvent::removeToken{event.serial()};
        }
        if (tokens.size() > 1) {
            return TokenMonitoringEvent::addConnectedToken{makeTokenInfo(*tokens.front()), true};
        }
        return TokenMonitoringEvent::addConnectedToken{readTokenInfo(*tokens.front())};
    }

    // The list still open is dropped before the stream finishes, so nothing of this run touches
    // the main executor once its end can be seen.
    static void endRun(DebouncedCollector<TokenMonitoringEvent>& collector, std::atomic<bool>& ended,
                       const flowkeep::ActionSink<Action>& sink, const std::exception_ptr& failure) {
        ended.store(true);
        collector.cancel();
        if (failure) {
            // Said as the watch that ended (or the module that could not be loaded), and kept
            // by the login window, which can no longer tell what is plugged in.
            sink.yield(typename Action::handleError{TokenMonitoringError(AnyError::from(failure))});
        }
        sink.finish();
    }

    std::shared_ptr<Pkcs11ManagerProtocol> pkcsManager_;
    flowkeep::MainExecutor& executor_;
    std::shared_ptr<TokenMonitoringGate> gate_;
};

// Ends monitoring: the manager stops polling, and the running monitoring delivers nothing more.
template <class Action>
class OnStopMonitoring final : public flowkeep::Middleware<Action> {
public:
    explicit OnStopMonitoring(std::shared_ptr<TokenMonitoringGate> gate)
        : pkcsManager_(Dependencies::get(keyvane::pkcs11Manager)), gate_(std::move(gate)) {}

    std::optional<flowkeep::ActionStream<Action>> process(const Action& action) override {
        if (!action.template is<typename Action::stopMonitoring>()) {
            return std::nullopt;
        }
        gate_->retire();
        auto [stream, sink] = flowkeep::ActionStream<Action>::make();
        gate_->command([manager = pkcsManager_, sink = std::move(sink)] {
            manager->stopMonitoring();
            sink.finish();
        });
        return std::move(stream);
    }

private:
    std::shared_ptr<Pkcs11ManagerProtocol> pkcsManager_;
    std::shared_ptr<TokenMonitoringGate> gate_;
};

} // namespace keyvane
