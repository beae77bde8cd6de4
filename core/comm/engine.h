// The poll engine: one background thread that serves up to 64 registered polls round robin and
// a mailbox for a single one-shot request over the one shared connection, classifies every
// transaction, counts, records the traffic and sends an EngineEvent for each result.
//
// Timing: the pending one-shot request goes before any poll; otherwise the next due poll in
// turn, from the slot after the one polled last. A poll is due its scan rate after its last
// start. After every exchange on the link, failed or not, the thread waits the delay between
// polls (only a one-shot request or the stop request ends that wait early); a result without
// a connection is no exchange, and the next poll follows at once. A poll that fails for want
// of a working link (a write or read error, or no connection) backs off alone: its next turn
// comes no sooner than 250 ms after the failure (and its scan rate after its start), while the
// others take theirs, so every poll reports a dead link within about one of its turns and none
// is asked more often than every 250 ms while the link stays down. A poll whose request times
// out has waited its response time-out already and backs off no further; polls that time out
// one after another on a silent peer each take their time-out in turn.
//
//   auto engine = start_engine(traffic);             // std::shared_ptr<EngineHandle>
//   auto opened = connect(*engine, settings);        // opens the link on this thread
//   auto slot = add_poll(*engine, poll_spec, PollMode::cyclic, std::nullopt);
//   auto event = try_receive_event(*engine);         // results of polls without own channel
//
// Dropping the last reference to the handle stops and joins the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/channel.h"
#include "core/comm/conn.h"
#include "core/comm/engine_event.h"
#include "core/comm/master.h"
#include "core/comm/traffic.h"

namespace kestrix {

using EventSender = Sender<EngineEvent>;
using EventReceiver = Receiver<EngineEvent>;

// How the engine serves a poll; stored as 0, 1 and 2.
enum class PollMode : std::uint8_t {
    off = 0,
    cyclic = 1,    // every scan_rate_ms
    one_read = 2,  // once, then off
};

// Polls live in slots 1..64; 0 names no poll (and a one-shot reply).
inline constexpr std::uint64_t kPollSlots = 64;

// What a poll asks for.
struct PollSpec {
    std::uint32_t scan_rate_ms = 1000;
    std::uint16_t address = 0;
    std::uint16_t quantity = 10;    // in Enron mode: of 32-bit registers
    std::uint8_t slave_id = 1;
    std::uint8_t function = 3;      // 1-4 read; 5, 6, 15, 16 write
    bool enron_mode = false;        // register reads ask for twice the quantity; writes state it
    bool stop_on_error = false;     // a failed transaction switches the poll off
    bool operator==(const PollSpec&) const = default;
};

// True for the function codes a poll can use: 1, 2, 3, 4, 5, 6, 15 and 16.
bool poll_function_supported(std::uint8_t function);
// True for the write functions 5, 6, 15 and 16: a poll of one waits for its write data.
bool is_write_function(std::uint8_t function);

// The request a poll sends, from its definition and write data.
ModbusRequest build_poll_request(const PollSpec& poll_spec, const std::vector<std::uint16_t>& write_data);

// A request for the one-shot mailbox: a Modbus request to a unit, or bytes sent unchanged.
struct OneShotRequest {
    struct Modbus {
        std::uint8_t unit = 1;
        ModbusRequest request;
    };
    struct Raw {
        Bytes bytes;
    };
    std::variant<Modbus, Raw> body;
};

// What an occupied slot currently holds (a copy).
struct PollState {
    PollSpec poll_spec;
    PollMode mode = PollMode::off;
    bool ready = false;
    std::uint64_t generation = 0;
    std::uint64_t transaction_count = 0;
    std::uint64_t ok_count = 0;
    std::optional<PollStatus> last_status;  // none before the first result
    std::uint8_t last_exception = 0;
    std::vector<std::uint16_t> last_values;
    std::vector<std::uint16_t> write_data;
};

enum class AddPollError : std::uint8_t {
    no_free_slot,          // all 64 slots are occupied
    unsupported_function,  // the function code is not one a poll can use
};

namespace detail {
struct EngineCore;
}

// The one handle of the engine; shared by reference counting, never copied.
class EngineHandle {
public:
    explicit EngineHandle(std::shared_ptr<TrafficLog> traffic);
    ~EngineHandle();  // stops and joins the engine thread
    EngineHandle(const EngineHandle&) = delete;
    EngineHandle& operator=(const EngineHandle&) = delete;

    const std::shared_ptr<TrafficLog>& traffic() const { return traffic_; }

private:
    friend detail::EngineCore& engine_core(EngineHandle&);
    friend Result<EngineEvent, RecvError> try_receive_event(EngineHandle&);
    friend Result<EngineEvent, RecvError> receive_event_for(EngineHandle&, std::chrono::milliseconds);
    friend ChannelUsage event_channel_usage(EngineHandle&);
    friend std::list<EngineEvent> receive_waiting_events(EngineHandle&);
    friend Result<void, std::string> connect(EngineHandle&, const ConnSettings&);
    friend void install_connection(EngineHandle&, Connection);
    friend ConnSettings engine_conn_settings(EngineHandle&);

    std::shared_ptr<detail::EngineCore> core_;
    std::shared_ptr<TrafficLog> traffic_;
    std::mutex events_mutex_;
    EventReceiver events_;
    std::mutex settings_mutex_;
    ConnSettings conn_settings_;  // the settings of the last successful connect
    std::thread thread_;
};

// Builds the engine state and starts its thread.
std::shared_ptr<EngineHandle> start_engine(std::shared_ptr<TrafficLog> traffic);

// Registers a poll, due at once; results go to `results`, else to the handle's channel.
Result<std::uint64_t, AddPollError> add_poll(EngineHandle& engine, const PollSpec& poll_spec, PollMode mode,
                                             std::optional<EventSender> results);
// Frees the slot; a result still in flight for it is dropped.
void remove_poll(EngineHandle& engine, std::uint64_t slot);
// Switching a poll on from off makes it due at once (a poll backing off after a failure of
// the link, once its back-off has ended).
void set_poll_mode(EngineHandle& engine, std::uint64_t slot, PollMode mode);
// Runs the poll once, as soon as it is ready and any back-off after a failure has ended.
void poll_once(EngineHandle& engine, std::uint64_t slot);
// Redefines a poll in place; results of the old definition still in flight are dropped.
// False (nothing changes) for a free slot or an unsupported function code.
bool update_poll(EngineHandle& engine, std::uint64_t slot, const PollSpec& poll_spec, bool ready);
// Replaces the write data of a poll and makes it ready.
void set_write_data(EngineHandle& engine, std::uint64_t slot, std::vector<std::uint16_t> values);
// (transactions, successful transactions); (0, 0) for a free or unknown slot.
std::pair<std::uint64_t, std::uint64_t> poll_counters(EngineHandle& engine, std::uint64_t slot);
// The counters of the poll that gave a result, as poll_counters, while the slot still holds
// the poll of that generation; nothing once the slot was freed, taken by another poll or
// redefined since: the result is stale.
std::optional<std::pair<std::uint64_t, std::uint64_t>> poll_counters_of(EngineHandle& engine, std::uint64_t slot,
                                                                        std::uint64_t generation);
void reset_poll_counters(EngineHandle& engine, std::uint64_t slot);
// A copy of an occupied slot's state.
std::optional<PollState> poll_state(EngineHandle& engine, std::uint64_t slot);

// Stores the request unless another one-shot request is pending or running (then false and
// the request is dropped). The reply, with slot 0, goes to `reply` or else to the handle's
// channel.
bool submit_one_shot(EngineHandle& engine, OneShotRequest request, std::optional<EventSender> reply);

// Opens the link on the calling thread and, on success, replaces the current connection and
// takes the delay between polls from the settings. The error is the user-facing text.
Result<void, std::string> connect(EngineHandle& engine, const ConnSettings& settings);
// Puts an already open connection in place (a link opened by the caller, or a test's), as
// connect does after opening; its settings become the settings of the last connect.
void install_connection(EngineHandle& engine, Connection connection);
// Closes the current connection.
void disconnect(EngineHandle& engine);
// A connection is open and its peer has not closed it. Never waits for a running transaction.
bool is_connected(EngineHandle& engine);
// The settings of the last successful connect (the defaults before).
ConnSettings engine_conn_settings(EngineHandle& engine);
// The delay after each transaction, in milliseconds.
std::uint32_t delay_between_polls(EngineHandle& engine);

// What the results waiting in the handle's own channel take. While they take more than
// kMaxWaitingEventBytes (engine_event.h), a poll's waiting result is replaced by its next.
ChannelUsage event_channel_usage(EngineHandle& engine);

// Every event waiting in the handle's own channel now, oldest first, without waiting;
// what arrives meanwhile stays for the next call, so a fast poll cannot keep it going.
std::list<EngineEvent> receive_waiting_events(EngineHandle& engine);

// One event of the handle's own channel, without waiting.
Result<EngineEvent, RecvError> try_receive_event(EngineHandle& engine);
// One event of the handle's own channel, waiting at most the time-out.
Result<EngineEvent, RecvError> receive_event_for(EngineHandle& engine, std::chrono::milliseconds timeout);

}  // namespace kestrix
