// The desktop portal client against a portal of our own on a private bus daemon: the
// file chooser's request and answer, a cancel, the colour scheme, and no portal at all.
#include "app/gui/platform/portal.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// A bus daemon of the test's own, with a configuration that lets anyone own any name.
class PrivateBus {
public:
    // Writes the configuration, starts the daemon and waits for its address. Gives nothing if the
    // process does not start or prints no address within 10 s, and the tests then skip. The
    // configuration and the socket both lie in dir, so the directory has to outlive the bus; the
    // tests declare it first for that reason.
    static std::optional<PrivateBus> start(const test::TempDir& dir) {
        const std::string conf = dir.path() + "/bus.conf";
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the daemon reads it.
        std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:dir="
                            << dir.path()
                            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                               "<allow own=\"*\"/></policy></busconfig>\n";
        // With unix:dir= the daemon picks the socket's name itself, so the address is known only
        // from what it prints on descriptor 1. --nofork keeps the daemon in the process started
        // here instead of a detached child.
        auto p = test::Process::start({"/usr/bin/dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"}, true);
        if (!p) return std::nullopt;
        auto address = p->read_line(10s);
        if (!address || address->empty()) return std::nullopt;
        return PrivateBus(std::move(*p), *address);
    }
    const std::string& address() const { return address_; }

private:
    // Private, so that a bus is built only by start(), after an address has been read.
    PrivateBus(test::Process p, std::string a) : process_(std::move(p)), address_(std::move(a)) {}
    test::Process process_;
    std::string address_;
};

// What the fake portal saw of one file chooser call.
struct SeenCall {
    std::string method;
    std::string title;
    // Values are in the form text_of() gives them: a boolean is "true" or "false", the filters are
    // one joined string.
    std::map<std::string, std::string> options;  // key: a short text of the value
};

// org.freedesktop.portal.Desktop with a FileChooser that answers from a script and a
// Settings.Read that gives the colour scheme. Told to hold its answers, it answers a
// request only when let go, and notes the requests closed meanwhile.
class FakePortal {
public:
    // Connects, registers, takes the portal's name and only then starts the serving thread. If a
    // step fails, ready stays false and no thread runs, which is why the tests assert ready before
    // they use a client.
    FakePortal(const std::string& address, std::uint32_t response, std::vector<std::string> uris, bool hold = false)
        : response_(response), uris_(std::move(uris)), hold_(hold) {
        DBusError e;
        dbus_error_init(&e);
        // A private connection is not shared with other users of libdbus in this process, such as
        // the client under test, and libdbus lets its owner close it.
        conn_ = dbus_connection_open_private(address.c_str(), &e);
        // The order matters: a connection opened by address must register with the bus before it
        // may ask for a name. DO_NOT_QUEUE makes a name already taken an immediate failure instead
        // of a place in the queue.
        if (conn_ && dbus_bus_register(conn_, &e) &&
            dbus_bus_request_name(conn_, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) ==
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            ready = true;
            thread_ = std::thread([this] { serve(); });
        }
        dbus_error_free(&e);
    }
    // The thread uses conn_, so it is stopped and joined before the connection goes. A private
    // connection must be closed before its last reference is dropped.
    ~FakePortal() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (conn_) {
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
        }
    }
    // Returns a copy made under the lock, since the serving thread may add a call while the test
    // is still reading.
    std::vector<SeenCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The object paths of the requests closed (org.freedesktop.portal.Request.Close).
    std::vector<std::string> closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Answers the held requests.
    void let_go() { let_go_ = true; }
    bool ready = false;

private:
    // Runs on thread_ and handles every message there. held_ is touched only from this thread, so
    // it needs no lock, unlike calls_ and closed_, which the test reads.
    void serve() {
        while (!stop_) {
            // The 20 ms limit bounds how long stop_ or let_go_ can go unnoticed while the bus is
            // quiet.
            dbus_connection_read_write(conn_, 20);
            // One read can bring in several messages, so the queue is emptied before the next
            // wait. Each popped message belongs to this loop and is released at its end.
            while (DBusMessage* m = dbus_connection_pop_message(conn_)) {
                if (dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile") ||
                    dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "SaveFile")) {
                    file_chooser(m);
                } else if (dbus_message_is_method_call(m, "org.freedesktop.portal.Settings", "Read")) {
                    settings_read(m);
                } else if (dbus_message_is_method_call(m, "org.freedesktop.portal.Request", "Close")) {
                    std::lock_guard lock(mutex_);
                    // A Close call names its request by the object path it is sent to, the same
                    // handle that file_chooser() returned.
                    closed_.push_back(dbus_message_get_path(m));
                }
                dbus_message_unref(m);
            }
            if (let_go_) {
                // The exchange empties held_ while handing out its paths, so each request is
                // answered once. let_go_ stays set, and later requests are answered straight away.
                for (const std::string& handle : std::exchange(held_, {})) respond(handle);
            }
        }
    }

    // Gives strings as they are, booleans as words, the filter list in a compact form, and any
    // other type as its D-Bus signature. It calls itself for the names and patterns inside the
    // filter list.
    static std::string text_of(DBusMessageIter* v) {
        switch (dbus_message_iter_get_arg_type(v)) {
        case DBUS_TYPE_STRING: {
            const char* s = nullptr;
            dbus_message_iter_get_basic(v, &s);
            // s points into the message; the conversion to std::string copies the text before the
            // message is released.
            return s;
        }
        case DBUS_TYPE_BOOLEAN: {
            // libdbus writes a 32-bit dbus_bool_t here, so a C++ bool would be too small to
            // receive it.
            dbus_bool_t b = FALSE;
            dbus_message_iter_get_basic(v, &b);
            return b ? "true" : "false";
        }
        default: {
            // The signature is allocated by libdbus, so it is copied and then given back with
            // dbus_free.
            char* sig = dbus_message_iter_get_signature(v);
            std::string out = sig;
            dbus_free(sig);
            if (out == "a(sa(us))") {
                // "name:*.a,*.b;" per filter
                DBusMessageIter list;
                dbus_message_iter_recurse(v, &list);
                out.clear();
                for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&list)) {
                    DBusMessageIter f, pats;
                    dbus_message_iter_recurse(&list, &f);
                    out += text_of(&f) + ":";
                    dbus_message_iter_next(&f);
                    dbus_message_iter_recurse(&f, &pats);
                    for (; dbus_message_iter_get_arg_type(&pats) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&pats)) {
                        DBusMessageIter p;
                        dbus_message_iter_recurse(&pats, &p);
                        // Steps over the number that stands before each pattern; the text leaves
                        // it out.
                        dbus_message_iter_next(&p);
                        // The comma follows the last pattern too: the filter "Workspaces" with mbw
                        // becomes "Workspaces:*.mbw,;".
                        out += text_of(&p) + ",";
                    }
                    out += ";";
                }
            }
            return out;
        }
        }
    }

    // Notes the call, replies with the request's path, and sends the outcome as a separate signal,
    // at once or when let go. The client therefore has to wait for two messages per dialog.
    void file_chooser(DBusMessage* m) {
        SeenCall call;
        call.method = dbus_message_get_member(m);
        DBusMessageIter it, dict;
        dbus_message_iter_init(m, &it);
        dbus_message_iter_next(&it);  // parent window
        call.title = text_of(&it);
        dbus_message_iter_next(&it);
        dbus_message_iter_recurse(&it, &dict);
        // At the end of the array the argument type is no longer a dict entry, so an empty options
        // array simply skips the loop.
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry, value;
            dbus_message_iter_recurse(&dict, &entry);
            const std::string key = text_of(&entry);
            dbus_message_iter_next(&entry);
            // Option values are variants, so one more step inwards is needed to reach the value
            // itself.
            dbus_message_iter_recurse(&entry, &value);
            call.options[key] = text_of(&value);
        }
        std::string sender = dbus_message_get_sender(m);
        std::string segment;
        // The sender's unique name becomes a path element: ":1.42" turns into "1_42". Together
        // with the caller's own token this gives a path the client can work out, and listen on,
        // before the reply arrives.
        for (char c : sender) {
            if (c != ':') segment.push_back(c == '.' ? '_' : c);
        }
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + segment + "/" + call.options["handle_token"];
        {
            // The call is noted before anything is sent, so a client that has its answer is sure
            // to find it in calls().
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        DBusMessage* reply = dbus_message_new_method_return(m);
        const char* path = handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        dbus_connection_send(conn_, reply, nullptr);
        dbus_message_unref(reply);
        dbus_connection_flush(conn_);
        // A held request has had its reply but no Response, which is how a dialog still open on
        // the screen looks to the client.
        if (hold_ && !let_go_) held_.push_back(handle);
        else respond(handle);
    }

    // The Response signal of the request at the path.
    void respond(const std::string& handle) {
        const char* path = handle.c_str();
        // The signal has no destination, so the bus passes it to the connections whose match rules
        // ask for it.
        DBusMessage* signal = dbus_message_new_signal(path, "org.freedesktop.portal.Request", "Response");
        DBusMessageIter args, results, entry, variant, list;
        dbus_message_iter_init_append(signal, &args);
        dbus_uint32_t response = response_;
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &response);
        // The body is the response code and a dictionary with the single entry "uris". Each
        // container is opened through its parent's iterator and must be closed in the reverse
        // order, or the message is malformed.
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &results);
        dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* key = "uris";
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
        // The URIs go out whatever the response code is, so the cancel test can tell a client that
        // heeds the code from one that just reads the list.
        for (const std::string& uri : uris_) {
            const char* u = uri.c_str();
            dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &u);
        }
        dbus_message_iter_close_container(&variant, &list);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&results, &entry);
        dbus_message_iter_close_container(&args, &results);
        dbus_connection_send(conn_, signal, nullptr);
        dbus_message_unref(signal);
        dbus_connection_flush(conn_);
    }

    void settings_read(DBusMessage* m) {
        // v(v(u)): older portals wrap the value once more.
        DBusMessage* reply = dbus_message_new_method_return(m);
        // The namespace and key asked for are not looked at: every Read gets the value 1, which
        // the client is expected to take as dark.
        DBusMessageIter args, outer, inner;
        dbus_message_iter_init_append(reply, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "v", &outer);
        dbus_message_iter_open_container(&outer, DBUS_TYPE_VARIANT, "u", &inner);
        dbus_uint32_t dark = 1;
        dbus_message_iter_append_basic(&inner, DBUS_TYPE_UINT32, &dark);
        dbus_message_iter_close_container(&outer, &inner);
        dbus_message_iter_close_container(&args, &outer);
        dbus_connection_send(conn_, reply, nullptr);
        dbus_message_unref(reply);
        dbus_connection_flush(conn_);
    }

    DBusConnection* conn_ = nullptr;
    std::uint32_t response_;
    std::vector<std::string> uris_;
    bool hold_;
    // Atomic, like stop_, because the test's threads set it while serve() polls it.
    std::atomic<bool> let_go_{false};
    std::vector<std::string> held_;  // request paths not answered yet
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<SeenCall> calls_;
    std::vector<std::string> closed_;
};

// The extensions are given bare; the client turns them into patterns, so "mbp" reaches the portal
// as "*.mbp".
FileDialogRequest master_files(std::string title, std::string suggested = {}) {
    return {std::move(title), {{"Master files", {"mbp", "mbw"}}, {"Workspaces", {"mbw"}}}, std::move(suggested)};
}

TEST(FileUri, LocalPathsWithEscapesDecoded) {
    struct Case {
        std::string_view uri;
        std::optional<std::string> path;
    };
    // An empty host and localhost both mean this machine. A cut-off escape such as "%2" stays as
    // written, while "%00" rejects the whole URI, as a path cannot hold a null byte. Another host,
    // another scheme or a missing path gives nothing.
    const Case cases[] = {
        {"file:///home/u/a%20b.mbp", "/home/u/a b.mbp"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"file:///t/%e2%82%ac%2", "/t/\xe2\x82\xac%2"},
        {"file:///t/a%00b", std::nullopt},
        {"file://otherhost/tmp/x", std::nullopt},
        {"https://example.org/x", std::nullopt},
        {"file://", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(path_of_file_uri(c.uri), c.path) << c.uri;
}

TEST(Portal, OpenAndSaveAskTheFileChooserAndGiveTheChosenPaths) {
    test::TempDir dir;
    auto bus = PrivateBus::start(dir);
    if (!bus) GTEST_SKIP() << "dbus-daemon could not be started";
    // Three URIs go out but two paths come back: the sftp one is not a local file and is dropped
    // without failing the rest. "%C3%B6" decodes to the two UTF-8 bytes of one letter.
    FakePortal portal(bus->address(), 0, {"file:///plant/one.mbp", "file:///plant/tw%C3%B6.mbw", "sftp://h/x"});
    ASSERT_TRUE(portal.ready);
    PortalClient client(bus->address());

    auto many = client.choose_files(FileDialogMode::open_many, master_files("Open"));
    ASSERT_TRUE(many);
    EXPECT_EQ(*many, (std::vector<std::string>{"/plant/one.mbp", "/plant/tw\xC3\xB6.mbw"}));
    auto saved = client.choose_files(FileDialogMode::save, master_files("Save As", "Master1.mbp"));
    ASSERT_TRUE(saved);

    // Both dialogs have returned by now, so the two calls are already noted and no waiting is
    // needed.
    const auto calls = portal.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "OpenFile");
    EXPECT_EQ(calls[0].title, "Open");
    EXPECT_EQ(calls[0].options.at("multiple"), "true");
    EXPECT_EQ(calls[0].options.at("filters"), "Master files:*.mbp,*.mbw,;Workspaces:*.mbw,;");
    EXPECT_EQ(calls[1].method, "SaveFile");
    EXPECT_EQ(calls[1].options.at("current_name"), "Master1.mbp");
    EXPECT_FALSE(calls[1].options.count("multiple"));
    // The token is part of the request's path; with a repeated token, the Response to one dialog
    // could be taken for the other's.
    EXPECT_NE(calls[0].options.at("handle_token"), calls[1].options.at("handle_token"));

    // settings_read() wraps the number in two variants, so this holds only if the client unwraps
    // both.
    EXPECT_EQ(client.prefers_dark(), true);
}

TEST(Portal, ACancelIsAnEmptyListAndNoPortalIsNothing) {
    test::TempDir dir;
    auto bus = PrivateBus::start(dir);
    if (!bus) GTEST_SKIP() << "dbus-daemon could not be started";
    {
        // Runs before any portal owns the name on this bus. The result must be nothing rather than
        // an empty list, so that a caller can tell a missing portal from a user's cancel.
        PortalClient client(bus->address());
        EXPECT_FALSE(client.choose_files(FileDialogMode::open_one, master_files("Open")));
        EXPECT_FALSE(client.prefers_dark());
    }
    // Response 1 is the cancel. The URI sent along with it must not show up in the result.
    FakePortal portal(bus->address(), 1, {"file:///never"});
    ASSERT_TRUE(portal.ready);
    PortalClient client(bus->address());
    auto chosen = client.choose_files(FileDialogMode::open_one, master_files("Open"));
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->empty());

    // No socket exists at this path, so here the connection itself fails, not just the call to the
    // portal.
    PortalClient nowhere(std::string("unix:path=") + dir.path() + "/no-such-bus");
    EXPECT_FALSE(nowhere.choose_files(FileDialogMode::open_one, master_files("Open")));
}

// While the file chooser is open, the cancel descriptor becoming readable (a quit
// signal) closes the request, and the call counts as cancelled.
TEST(Portal, TheCancelDescriptorClosesTheOpenRequest) {
    test::TempDir dir;
    auto bus = PrivateBus::start(dir);
    if (!bus) GTEST_SKIP() << "dbus-daemon could not be started";
    // The last argument holds the answers back; otherwise the dialog would be over before the
    // cancel arrives.
    FakePortal portal(bus->address(), 0, {"file:///plant/one.mbp"}, true);
    ASSERT_TRUE(portal.ready);
    int cancel[2];
    ASSERT_EQ(::pipe2(cancel, O_CLOEXEC), 0);
    PortalClient client(bus->address(), cancel[0]);
    // Atomic because the other thread polls it during the call. let_go needs no such care: it is
    // read only after the join.
    std::atomic<bool> returned{false};
    bool let_go = false;
    // choose_files() blocks this thread, so the cancel has to come from a second one.
    std::thread user([&] {
        // Waits until the portal has noted the call, so that the cancel meets a request already
        // made and not one still to come.
        if (!test::wait_for([&] { return !portal.calls().empty(); }, 10s)) return;
        ASSERT_EQ(::write(cancel[1], "q", 1), 1);
        // Without the end of the wait, the portal answers after a while: the test fails
        // rather than waiting for ever.
        if (!test::wait_for([&] { return returned.load(); }, 20s)) {
            let_go = true;
            portal.let_go();
        }
    });
    auto chosen = client.choose_files(FileDialogMode::open_one, master_files("Open"));
    returned = true;
    user.join();
    EXPECT_FALSE(let_go) << "the wait went on after the cancel";
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->empty());
    const auto calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The client may return before the serving thread has read its Close message, so the list is
    // polled for up to 10 s instead of being checked once.
    auto closed = test::wait_for([&]() -> std::optional<std::vector<std::string>> {
        auto c = portal.closed();
        if (c.empty()) return std::nullopt;
        return c;
    }, 10s);
    ASSERT_TRUE(closed) << "the request was not closed";
    ASSERT_EQ(closed->size(), 1u);
    // The path closed must end in this call's token, which shows that the client closed its own
    // request.
    EXPECT_TRUE(closed->front().ends_with("/" + calls[0].options.at("handle_token"))) << closed->front();
    ::close(cancel[0]);
    ::close(cancel[1]);
}

}  // namespace
}  // namespace kestrix
