/*
 * Runs polls and one-shot requests over a single link on a thread of its own, which takes a piece
 * of work, carries it out, books the outcome and sends an event. Callers do not do the exchange
 * themselves: they change slots or leave a request under the shared mutex and wake the thread. The
 * link sits behind a second mutex, held for a whole transaction, so slots can still be changed
 * while one runs. A slot's generation ties a result to the definition it was polled with, and
 * outdated results are dropped.
 */
#include "core/comm/engine.h"

#include <algorithm>
#include <array>

#include "core/comm/transaction.h"

namespace kestrix {

namespace {

using namespace std::chrono;
using Clock = steady_clock;
using R = ModbusRequest;

// A poll that failed for want of a working link (a write or read error, or no connection)
// takes its next turn no sooner than this after the failure, besides its scan rate; the other
// polls take theirs meanwhile.
constexpr milliseconds kFailureBackoff{250};

bool backs_off(PollStatus status) {
    return status == PollStatus::write || status == PollStatus::read || status == PollStatus::no_connection;
}

// One poll with its run-time state, guarded by the shared mutex. It gets turns only while it is
// occupied, ready and not off.
struct PollSlot {
    bool occupied = false;
    // When empty, results go to the handle's own event queue.
    std::optional<EventSender> result_channel;
    std::vector<std::uint16_t> last_values;
    std::vector<std::uint16_t> write_data;
    // Start of the last exchange, not its end, so the scan rate counts from start to start.
    Clock::time_point last_poll{};
    Clock::time_point backoff_until{};  // no turn before this, after a failure of the link
    // Exchanges tried over a link; turns that found no connection are not counted.
    std::uint64_t transaction_count = 0;
    std::uint64_t ok_count = 0;
    // Drawn from the engine-wide last_generation, so a reused slot cannot be mistaken for its
    // former poll.
    std::uint64_t generation = 0;
    PollSpec poll_spec;
    std::optional<PollStatus> last_status;
    std::uint8_t last_exception = 0;
    // False for a newly added write poll until set_write_data brings its values.
    bool ready = false;
    PollMode mode = PollMode::off;
};

struct PendingOneShot {
    OneShotRequest request;
    std::optional<EventSender> reply;
};

}  // namespace

namespace detail {

// The state the engine thread and the handle share, behind one mutex; `wake` is the engine
// thread's wake-up.
struct EngineShared {
    // No function here holds this mutex and the place's mutex at once. Code that needed both would
    // have to fix an order, or two threads could block each other.
    std::mutex mutex;
    std::condition_variable wake;
    // The value 0 at the start makes the first round begin at slot 1.
    std::uint64_t last_polled = 0;
    std::uint64_t last_generation = 0;
    std::array<PollSlot, kPollSlots + 1> slots;  // slot 0 is never occupied
    std::optional<PendingOneShot> pending_one_shot;
    std::uint32_t delay_between_polls_ms = 20;
    // True from taking a one-shot request until its result is booked; a further request is refused
    // meanwhile.
    bool busy = false;
    bool stop = false;
};

struct EngineCore {
    EngineShared shared;
    ConnectionPlace place;
    // Beside the connection, so that asking for it never waits for a running transaction.
    // Written only with the place's mutex held.
    std::atomic<bool> connected{false};
    std::shared_ptr<TrafficLog> traffic;
};

}  // namespace detail

namespace {

using detail::EngineCore;
using detail::EngineShared;

// The range test guards the array access. The pointer is good only while the caller holds the
// shared mutex, as the slot may be removed or reused afterwards.
PollSlot* occupied_slot(EngineShared& shared, std::uint64_t index) {
    if (index == 0 || index > kPollSlots) return nullptr;
    PollSlot& slot = shared.slots[index];
    return slot.occupied ? &slot : nullptr;
}

// Puts the last start just over one scan interval into the past, so the scan rate no longer holds
// the poll back; a running back-off still does. The widening comes before the + 1 so that the sum
// cannot wrap in a narrower type.
void make_due_now(PollSlot& slot) {
    slot.last_poll = Clock::now() - milliseconds(std::uint64_t{slot.poll_spec.scan_rate_ms} + 1);
}

bool eligible(const PollSlot& slot) { return slot.occupied && slot.mode != PollMode::off && slot.ready; }

// When the poll may run next: its scan rate after its last start (a last start in the future
// counts as now), and not before its back-off after a failure of the link has ended.
Clock::time_point due_time(const PollSlot& slot, Clock::time_point now) {
    // The later of the two limits counts: with a start at 1000 ms, a rate of 500 ms and a link
    // failure booked at 1400 ms, the scan rate would allow 1500 but the back-off holds the poll
    // until 1650.
    return std::max(std::min(slot.last_poll, now) + milliseconds(slot.poll_spec.scan_rate_ms), slot.backoff_until);
}

// The first due slot, visiting from the one after the slot polled last; otherwise the
// earliest time at which one falls due (none when no poll is active).
struct Choice {
    std::uint64_t slot = 0;
    std::optional<Clock::time_point> next_due;
};

Choice choose_due_slot(const EngineShared& shared, Clock::time_point now) {
    Choice choice;
    // The first index is the one after last_polled, wrapping round to 1, and last_polled itself
    // comes last, so a fast poll cannot shut out the others.
    for (std::uint64_t i = kPollSlots; i < 2 * kPollSlots; ++i) {
        std::uint64_t index = (shared.last_polled + i) % kPollSlots + 1;
        const PollSlot& slot = shared.slots[index];
        if (!eligible(slot)) continue;
        auto due = due_time(slot, now);
        if (due <= now) {
            // The first due slot in turn wins, even when a later one has been due for longer.
            choice.slot = index;
            return choice;
        }
        if (!choice.next_due || due < *choice.next_due) choice.next_due = due;
    }
    return choice;
}

// One piece of work taken from the shared state.
struct Work {
    std::optional<PendingOneShot> one_shot;
    std::uint64_t slot = 0;
    std::uint64_t generation = 0;
    std::uint8_t unit = 0;
    ModbusRequest request;
};

// Waits for work; nothing when the engine is to stop.
std::optional<Work> next_work(EngineShared& shared) {
    std::unique_lock lock(shared.mutex);
    // Each wake-up, a spurious one included, starts the choice afresh, which is why the waits
    // below need no condition of their own.
    for (;;) {
        // Tested before anything else, so a request still waiting is not started once the engine
        // is to stop. A one-shot request in turn goes ahead of any due poll.
        if (shared.stop) return std::nullopt;
        if (shared.pending_one_shot) {
            Work work;
            work.one_shot = std::move(shared.pending_one_shot);
            // Moving from an optional leaves it engaged; without the reset the emptied request
            // would be taken again in the next round.
            shared.pending_one_shot.reset();
            shared.busy = true;
            return work;
        }
        auto now = Clock::now();
        Choice choice = choose_due_slot(shared, now);
        if (choice.slot != 0) {
            PollSlot& slot = shared.slots[choice.slot];
            // Set before the exchange runs, so its duration counts towards the scan interval.
            // Moving last_polled on passes the turn, whatever the outcome.
            slot.last_poll = now;
            shared.last_polled = choice.slot;
            Work work;
            work.slot = choice.slot;
            work.generation = slot.generation;
            work.unit = slot.poll_spec.slave_id;
            // Built under the lock from the current definition and values; later changes to the
            // slot do not reach this exchange.
            work.request = build_poll_request(slot.poll_spec, slot.write_data);
            return work;
        }
        // Sleep until a poll falls due or a client wakes us.
        if (choice.next_due) shared.wake.wait_until(lock, *choice.next_due);
        else shared.wake.wait(lock);
    }
}

TransactionResult run_work(EngineCore& core, const Work& work) {
    // Declared before the lock guard, as locals are destroyed in reverse order: the mutex is
    // released first, then the link is closed.
    std::optional<Connection> dropped;  // closed after the lock is released
    // Held for the whole exchange, so connect, disconnect and install_connection wait for it to
    // finish before they can change the link.
    std::lock_guard lock(core.place.mutex);
    TransactionResult result;
    if (!core.place.connection) {
        result.status = PollStatus::no_connection;
    } else if (work.one_shot) {
        const auto& body = work.one_shot->request.body;
        if (const auto* raw = std::get_if<OneShotRequest::Raw>(&body)) {
            result = raw_transaction(*core.place.connection, raw->bytes);
        } else {
            const auto& m = std::get<OneShotRequest::Modbus>(body);
            result = master_transaction(*core.place.connection, m.unit, m.request);
        }
    } else {
        result = master_transaction(*core.place.connection, work.unit, work.request);
    }
    // A stream peer that has closed the link: the socket is closed at once
    // (no CLOSE-WAIT left behind) and the link counts as disconnected, so
    // that polls report no connection instead of failing on it without end.
    if (core.place.connection && core.place.connection->closed_by_peer &&
        core.place.connection->transport_kind() != TransportKind::udp) {
        dropped = std::move(core.place.connection);
        // The moved-from optional still counts as engaged and would hold a connection whose
        // transport is null.
        core.place.connection.reset();
    }
    // A UDP link marked as closed by its peer stays in the place and goes on being used, but is
    // reported as not connected.
    core.connected.store(core.place.connection && !core.place.connection->closed_by_peer);
    return result;
}

// Books the result and gives the event with the channel it goes to (none: the handle's own
// channel; nothing at all when the poll was removed or redefined meanwhile).
struct Delivery {
    EngineEvent event;
    std::optional<EventSender> destination;
    bool drop = false;
};

// Takes the work and the result by reference because it moves buffers and the reply channel out of
// them; neither is complete afterwards.
Delivery book_result(EngineShared& shared, Work& work, TransactionResult& result) {
    std::lock_guard lock(shared.mutex);
    Delivery d;
    d.event.status = result.status;
    d.event.exception = result.exception;
    d.event.finished_at = std::chrono::system_clock::now();
    if (work.one_shot) {
        // From here on the next one-shot request is accepted, even before this one's event has
        // been sent.
        shared.busy = false;
        d.event.response_pdu = std::move(result.response_pdu);
        d.event.sent_frame = std::move(result.sent_frame);
        d.event.received_frame = std::move(result.received_frame);
        d.event.values = std::move(result.values);
        d.event.slot = 0;
        d.destination = std::move(work.one_shot->reply);
        return d;
    }
    PollSlot* slot = occupied_slot(shared, work.slot);
    // During the exchange the slot may have been removed, redefined or given to another poll. The
    // index alone would not show that, but the generation does.
    if (!slot || slot->generation != work.generation) {
        d.drop = true;
        return d;
    }
    d.destination = slot->result_channel;
    // A single read is used up by its result, good or bad.
    if (slot->mode == PollMode::one_read) slot->mode = PollMode::off;
    if (result.status != PollStatus::ok) {
        if (slot->poll_spec.stop_on_error) slot->mode = PollMode::off;
        // So transaction_count minus ok_count is the number of exchanges that failed over an
        // existing link.
        if (result.status != PollStatus::no_connection) ++slot->transaction_count;
    } else {
        ++slot->transaction_count;
        ++slot->ok_count;
        if (!result.values.empty()) {
            // Copied before the next line moves the values into the event. A failed or empty
            // result leaves the last good values in place.
            slot->last_values = result.values;
            d.event.values = std::move(result.values);
        }
    }
    // Counted from the end of the failed exchange, so a long timeout does not use up the pause.
    if (backs_off(result.status)) slot->backoff_until = Clock::now() + kFailureBackoff;
    slot->last_status = result.status;
    slot->last_exception = result.exception;
    d.event.slot = work.slot;
    d.event.generation = work.generation;
    return d;
}

// Owns a share of the core and ends only when next_work returns nothing; an exchange already under
// way is completed and reported first.
void engine_thread(std::shared_ptr<EngineCore> core, EventSender events) {
    EngineShared& shared = core->shared;
    for (;;) {
        std::optional<Work> work = next_work(shared);
        if (!work) return;
        TransactionResult result = run_work(*core, *work);
        const bool link_used = result.status != PollStatus::no_connection;
        // The frames are recorded before booking, because book_result moves them out of a one-shot
        // result. A request that was built but not written is left out of the log.
        if (result.frame_written && !result.sent_frame.empty())
            traffic_record(*core->traffic, kTrafficTx, result.sent_frame);
        if (!result.received_frame.empty()) traffic_record(*core->traffic, kTrafficRx, result.received_frame);

        Delivery d = book_result(shared, *work, result);
        if (!d.drop) {
            // A destination whose receiver has gone away takes nothing.
            if (d.destination) d.destination->send(std::move(d.event));
            else events.send(std::move(d.event));
        }
        // Lets go of the channel now; otherwise this thread would keep the sender alive through
        // the delay below.
        d.destination.reset();

        // The delay between polls rests the device and the line after every exchange, failed
        // or not; without a link there was none, and the next poll may report at once. The
        // delay runs to its end; only a one-shot request or the stop request ends it early.
        if (!link_used) continue;
        std::unique_lock lock(shared.mutex);
        // Read after each exchange, so a delay changed by a new connection applies from the next
        // rest on.
        milliseconds delay(shared.delay_between_polls_ms);
        if (delay > milliseconds::zero()) {
            shared.wake.wait_until(lock, Clock::now() + delay,
                                   [&] { return shared.stop || shared.pending_one_shot.has_value(); });
        }
    }
}

}  // namespace

detail::EngineCore& engine_core(EngineHandle& engine) { return *engine.core_; }

bool poll_function_supported(std::uint8_t f) { return (f >= 1 && f <= 6) || f == 15 || f == 16; }

bool is_write_function(std::uint8_t f) { return f == 5 || f == 6 || f == 15 || f == 16; }

ModbusRequest build_poll_request(const PollSpec& poll_spec, const std::vector<std::uint16_t>& write_data) {
    // Takes no more values than there are: a quantity of 10 with 4 values stored writes 4, without
    // padding.
    auto first_n = [&](std::size_t n) {
        return std::vector<std::uint16_t>(write_data.begin(),
                                          write_data.begin() + static_cast<std::ptrdiff_t>(std::min(n, write_data.size())));
    };
    switch (poll_spec.function) {
        case 1:
        case 2:
            return R::Read{poll_spec.function, poll_spec.address, poll_spec.quantity};
        case 3:
        case 4: {
            std::uint32_t quantity = poll_spec.quantity;
            // Enron mode asks for twice the quantity. The product is formed in 32 bits and capped,
            // so 40000 becomes 65535 instead of wrapping to 14464.
            if (poll_spec.enron_mode) quantity = std::min<std::uint32_t>(2 * quantity, 0xFFFF);
            return R::Read{poll_spec.function, poll_spec.address, static_cast<std::uint16_t>(quantity)};
        }
        case 5:
            // With no values stored the coil is switched off; the single register below is
            // likewise written as 0.
            return R::WriteSingleCoil{poll_spec.address, !write_data.empty() && write_data[0] != 0};
        case 6:
            return R::WriteSingleRegister{poll_spec.address, write_data.empty() ? std::uint16_t{0} : write_data[0]};
        case 15:
            return R::WriteMultipleCoils{poll_spec.address, first_n(poll_spec.quantity)};
        // Meant for function 16. add_poll and update_poll turn away unsupported codes, so a new
        // caller must check them too.
        default:
            // Here the values go along uncut, with the quantity beside them.
            if (poll_spec.enron_mode) return R::WriteMultipleRegistersEnron{poll_spec.address, poll_spec.quantity, write_data};
            return R::WriteMultipleRegisters{poll_spec.address, first_n(poll_spec.quantity)};
    }
}

EngineHandle::EngineHandle(std::shared_ptr<TrafficLog> traffic)
    : core_(std::make_shared<detail::EngineCore>()), traffic_(std::move(traffic)) {
    // Must be set before the thread starts, because engine_thread reads it without a lock.
    core_->traffic = traffic_;
    auto channel = make_channel<EngineEvent>();
    events_ = std::move(channel.receiver);
    thread_ = std::thread(engine_thread, core_, std::move(channel.sender));
}

EngineHandle::~EngineHandle() {
    {
        // Setting the flag under the mutex keeps the thread from testing it, missing the change
        // and then going to sleep past the notification.
        std::lock_guard lock(core_->shared.mutex);
        core_->shared.stop = true;
    }
    core_->shared.wake.notify_all();
    // Waits for an exchange in progress, so destroying the handle can take as long as that
    // exchange.
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<EngineHandle> start_engine(std::shared_ptr<TrafficLog> traffic) {
    return std::make_shared<EngineHandle>(std::move(traffic));
}

Result<std::uint64_t, AddPollError> add_poll(EngineHandle& engine, const PollSpec& poll_spec, PollMode mode,
                                             std::optional<EventSender> results) {
    if (!poll_function_supported(poll_spec.function)) return fail(AddPollError::unsupported_function);
    EngineShared& shared = engine_core(engine).shared;
    std::uint64_t index = 0;
    {
        std::lock_guard lock(shared.mutex);
        // Finds the lowest free slot; the loop stops as soon as index is set, and 0 afterwards
        // means that all are taken.
        for (std::uint64_t i = 1; i <= kPollSlots && index == 0; ++i)
            if (!shared.slots[i].occupied) index = i;
        if (index == 0) return fail(AddPollError::no_free_slot);
        PollSlot& slot = shared.slots[index];
        // Starts from a blank slot, so no counters, values or back-off of an earlier poll carry
        // over.
        slot = PollSlot{};
        slot.occupied = true;
        slot.result_channel = std::move(results);
        slot.generation = ++shared.last_generation;
        slot.poll_spec = poll_spec;
        slot.ready = !is_write_function(poll_spec.function);
        slot.mode = mode;
        make_due_now(slot);
    }
    // Notified after the mutex is released, so the thread does not wake only to wait for it.
    shared.wake.notify_all();
    return index;
}

void remove_poll(EngineHandle& engine, std::uint64_t index) {
    EngineShared& shared = engine_core(engine).shared;
    PollSlot freed;  // its buffers and channel go outside the lock
    std::lock_guard lock(shared.mutex);
    // The swap leaves a blank slot, and a result still on its way is dropped. No wake-up is
    // needed: at worst the thread wakes at the old due time and chooses again.
    if (PollSlot* slot = occupied_slot(shared, index)) std::swap(freed, *slot);
}

void set_poll_mode(EngineHandle& engine, std::uint64_t index, PollMode mode) {
    EngineShared& shared = engine_core(engine).shared;
    {
        std::lock_guard lock(shared.mutex);
        if (PollSlot* slot = occupied_slot(shared, index)) {
            // Only a poll that was off becomes due at once; a change between active modes keeps
            // its rhythm.
            if (mode != PollMode::off && slot->mode == PollMode::off) make_due_now(*slot);
            slot->mode = mode;
        }
    }
    shared.wake.notify_all();
}

void poll_once(EngineHandle& engine, std::uint64_t index) {
    EngineShared& shared = engine_core(engine).shared;
    {
        std::lock_guard lock(shared.mutex);
        if (PollSlot* slot = occupied_slot(shared, index)) {
            slot->mode = PollMode::one_read;
            // Skips the wait for the scan rate, but a poll that is not ready still waits for its
            // data.
            make_due_now(*slot);
        }
    }
    shared.wake.notify_all();
}

bool update_poll(EngineHandle& engine, std::uint64_t index, const PollSpec& poll_spec, bool ready) {
    if (!poll_function_supported(poll_spec.function)) return false;
    EngineShared& shared = engine_core(engine).shared;
    {
        std::lock_guard lock(shared.mutex);
        PollSlot* slot = occupied_slot(shared, index);
        if (!slot) return false;
        // Mode, counters, write data, last start and back-off all carry over to the new
        // definition.
        slot->poll_spec = poll_spec;
        slot->ready = ready;
        slot->last_values.clear();
        // A result still on its way for the old definition no longer matches and is dropped.
        slot->generation = ++shared.last_generation;
    }
    shared.wake.notify_all();
    return true;
}

void set_write_data(EngineHandle& engine, std::uint64_t index, std::vector<std::uint16_t> values) {
    EngineShared& shared = engine_core(engine).shared;
    {
        std::lock_guard lock(shared.mutex);
        PollSlot* slot = occupied_slot(shared, index);
        if (!slot) return;
        // The old buffer leaves with the parameter, after the lock is released. The generation
        // stays, so an exchange already running with the old values is still reported.
        std::swap(slot->write_data, values);
        slot->ready = true;
    }
    // A poll that waited for its data may be due now.
    shared.wake.notify_all();
}

std::pair<std::uint64_t, std::uint64_t> poll_counters(EngineHandle& engine, std::uint64_t index) {
    EngineShared& shared = engine_core(engine).shared;
    std::lock_guard lock(shared.mutex);
    if (const PollSlot* slot = occupied_slot(shared, index)) return {slot->transaction_count, slot->ok_count};
    // An empty slot looks like a poll that has not run yet; poll_counters_of tells the two apart.
    return {0, 0};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> poll_counters_of(EngineHandle& engine, std::uint64_t index,
                                                                        std::uint64_t generation) {
    EngineShared& shared = engine_core(engine).shared;
    std::lock_guard lock(shared.mutex);
    const PollSlot* slot = occupied_slot(shared, index);
    if (!slot || slot->generation != generation) return std::nullopt;
    return std::make_pair(slot->transaction_count, slot->ok_count);
}

void reset_poll_counters(EngineHandle& engine, std::uint64_t index) {
    EngineShared& shared = engine_core(engine).shared;
    std::lock_guard lock(shared.mutex);
    // The generation stays, so an exchange in progress is still booked and counts from zero.
    if (PollSlot* slot = occupied_slot(shared, index)) slot->transaction_count = slot->ok_count = 0;
}

std::optional<PollState> poll_state(EngineHandle& engine, std::uint64_t index) {
    EngineShared& shared = engine_core(engine).shared;
    std::lock_guard lock(shared.mutex);
    const PollSlot* slot = occupied_slot(shared, index);
    if (!slot) return std::nullopt;
    // Copied under one lock, so the fields belong together, and the caller's copy does not follow
    // later changes.
    return PollState{slot->poll_spec,         slot->mode,        slot->ready,       slot->generation,
                     slot->transaction_count, slot->ok_count, slot->last_status, slot->last_exception,
                     slot->last_values,  slot->write_data};
}

bool submit_one_shot(EngineHandle& engine, OneShotRequest request, std::optional<EventSender> reply) {
    EngineShared& shared = engine_core(engine).shared;
    {
        std::lock_guard lock(shared.mutex);
        // There is no queue: while one request waits or runs, the next is refused and the caller
        // has to try again.
        if (shared.pending_one_shot || shared.busy) return false;
        shared.pending_one_shot = PendingOneShot{std::move(request), std::move(reply)};
    }
    shared.wake.notify_all();
    return true;
}

Result<void, std::string> connect(EngineHandle& engine, const ConnSettings& settings) {
    EngineCore& core = *engine.core_;
    auto opened = replace_connection(core.place, settings);
    // A failed attempt returns before the stored delay and settings are touched.
    if (!opened) return fail(opened.error());
    {
        std::lock_guard lock(core.shared.mutex);
        core.shared.delay_between_polls_ms = opened->delay_between_polls_ms;
    }
    {
        std::lock_guard lock(engine.settings_mutex_);
        // Keeps the settings as they were given, while the delay above comes from the normalised
        // copy.
        engine.conn_settings_ = settings;
    }
    std::lock_guard lock(core.place.mutex);
    // Worked out from the place instead of simply set to true, since the engine thread may have
    // dropped the new link already.
    core.connected.store(core.place.connection && !core.place.connection->closed_by_peer);
    return {};
}

void install_connection(EngineHandle& engine, Connection connection) {
    EngineCore& core = engine_core(engine);
    {
        std::lock_guard lock(core.shared.mutex);
        // The settings are read here because the connection is moved away at the end.
        core.shared.delay_between_polls_ms = connection.settings.delay_between_polls_ms;
    }
    {
        std::lock_guard lock(engine.settings_mutex_);
        engine.conn_settings_ = connection.settings;
    }
    std::optional<Connection> replaced;  // closed outside the lock
    std::lock_guard lock(core.place.mutex);
    replaced = std::move(core.place.connection);
    // Must come before the next line, which moves the connection.
    core.connected.store(!connection.closed_by_peer);
    core.place.connection = std::move(connection);
}

void disconnect(EngineHandle& engine) {
    EngineCore& core = engine_core(engine);
    // Outlives the inner block, so the link is closed after the mutex is released.
    std::optional<Connection> closing;
    {
        std::lock_guard lock(core.place.mutex);
        closing = std::move(core.place.connection);
        core.place.connection.reset();
        core.connected.store(false);
    }
}

bool is_connected(EngineHandle& engine) { return engine_core(engine).connected.load(); }

ConnSettings engine_conn_settings(EngineHandle& engine) {
    std::lock_guard lock(engine.settings_mutex_);
    return engine.conn_settings_;
}

std::uint32_t delay_between_polls(EngineHandle& engine) {
    EngineShared& shared = engine_core(engine).shared;
    std::lock_guard lock(shared.mutex);
    return shared.delay_between_polls_ms;
}

std::list<EngineEvent> receive_waiting_events(EngineHandle& engine) {
    std::lock_guard lock(engine.events_mutex_);
    return engine.events_.take_all();
}

ChannelUsage event_channel_usage(EngineHandle& engine) {
    std::lock_guard lock(engine.events_mutex_);
    return engine.events_.usage();
}

Result<EngineEvent, RecvError> try_receive_event(EngineHandle& engine) {
    std::lock_guard lock(engine.events_mutex_);
    return engine.events_.try_recv();
}

Result<EngineEvent, RecvError> receive_event_for(EngineHandle& engine, std::chrono::milliseconds timeout) {
    // Held for the whole wait, so the other functions that read the event queue block until this
    // one returns.
    std::lock_guard lock(engine.events_mutex_);
    return engine.events_.recv_for(timeout);
}

}  // namespace kestrix
