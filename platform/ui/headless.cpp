// The headless back end: windows are records, nothing is drawn. Events come
// from lines appended to the file TARVO_UI_CONTROL (read as they arrive),
// every call is logged (trace.h). Lines, handles in decimal or 0x hex:
//   click <h> | rclick <h> | balloon <h> | close <h> | minimize <h> | paint <h>
//   move <h> <x> <y> | resize <h> <w> <h> | over <h> <x> <y> | out <h>
//   change <h> | command <h> <id> | timer | quit
//   menu <index>|none   the item the next popup menu chooses
//   answer OK|CANCEL|YES|NO|CLOSE|FAIL   the next message box's answer
// Timers fire only on "timer" lines, so that tests decide every tick.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "trace.h"
#include "ui.h"

namespace ui {

namespace {

// The table is indexed by the enum's value, so its order must follow Kind; a new kind needs its
// name at the same position.
const char *kindName(Kind kind) {
    static const char *const names[] = {"Frame", "Dialog", "Component", "Web", "Systray", "Edit", "TextArea", "PopupMenu"};
    return names[static_cast<int>(kind)];
}

// Keeps only what popupMenu needs to resolve a choice; an item's text and default mark go to the
// log alone.
struct MenuItem {
    uint64_t id;
    bool separator;
};

// One entry of records_: a window, or an icon when isIcon is set, in which case no other field is
// used. Both take handles from one counter, so a handle never names a window and an icon at once.
struct Record {
    Kind kind = Kind::frame;
    bool isIcon = false;
    bool visible = false;
    std::string text;
    // Negative means no timer, and "timer" lines pass the record over; 0 counts as started. The
    // period is kept and logged but sets no rate.
    int timer = -1;
    std::vector<MenuItem> items;
    bool trayShown = false;
};

// Control lines go through readControl and command into queue_, from which pump takes one entry
// per call and hands it to deliver; menu choices and answers wait in lists of their own. mutex_
// guards the records, the queues and the control state, and it is not recursive. The sink is
// called with it released, because a handler may call back into this object.
class Headless : public Backend {
public:
    const char *name() const override { return "headless"; }

    // Without the variable controlPath_ stays empty and readControl returns at once, so pump then
    // sees only what the program itself posts.
    bool init(EventSink sink) override {
        std::lock_guard<std::mutex> hold(mutex_);
        sink_ = std::move(sink);
        const char *control = std::getenv("TARVO_UI_CONTROL");
        if (control) controlPath_ = control;
        trace("init headless");
        return true;
    }

    Handle create(const WindowSpec &spec) override {
        Handle handle;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            handle = next_++;
            Record &record = records_[handle];
            record.kind = spec.kind;
            // A systray record starts hidden whatever the spec asks, while the log line below
            // still shows the requested value.
            record.visible = spec.visible && spec.kind != Kind::systray;
            record.text = spec.text;
        }
        trace("create " + std::to_string(handle) + " " + kindName(spec.kind) + " title=" + quoted(spec.title) +
              " text=" + quoted(spec.text) + " parent=" + std::to_string(spec.parent) + " icon=" +
              std::to_string(spec.icon) + " visible=" + (spec.visible ? "1" : "0") + " font=" + quoted(spec.font.face) +
              "/" + std::to_string(spec.font.size) + (spec.font.bold ? "B" : "") + (spec.font.italic ? "I" : ""));
        return handle;
    }

    void appendMenuItem(Handle menu, uint64_t id, const std::string &text, bool separator, bool isDefault) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            Record *record = find(menu, Kind::popupMenu);
            if (!record) return;
            // Separators take a place in the list too, so the index on a "menu" line counts them.
            record->items.push_back(MenuItem{id, separator});
        }
        trace("menuItem " + std::to_string(menu) + " id=" + std::to_string(id) + " " +
              (separator ? "separator" : quoted(text) + (isDefault ? " default" : "")));
    }

    void destroy(Handle window) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (!find(window)) return;
            // The record goes before the event is delivered: a handler that destroys the same
            // window again finds nothing and returns, so the event comes once. Entries still
            // queued for the window are dropped by pump.
            records_.erase(window);
        }
        trace("destroy " + std::to_string(window));
        deliver(Event{EventKind::destroy, window});
    }

    void show(Handle window, bool visible) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            Record *record = find(window);
            if (!record) return;
            record->visible = visible;
        }
        trace("show " + std::to_string(window) + (visible ? " 1" : " 0"));
    }

    void raise(Handle window) override {
        if (exists(window)) trace("raise " + std::to_string(window));
    }

    void setText(Handle control, const std::string &text) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            Record *record = find(control);
            if (!record) return;
            record->text = text;
        }
        trace("setText " + std::to_string(control) + " " + quoted(text));
    }

    // An unknown handle gives an empty string and still true, so the result does not tell whether
    // the control exists.
    bool text(Handle control, std::string *text) override {
        std::lock_guard<std::mutex> hold(mutex_);
        Record *record = find(control);
        *text = record ? record->text : std::string();
        return true;
    }

    void invalidate(Handle window) override {
        if (!exists(window)) return;
        trace("invalidate " + std::to_string(window));
        // Both events are queued, not delivered here, so a paint handler that invalidates its own
        // window gets another round later instead of recursing. Erase goes first, or it would
        // follow the paint it is meant to prepare.
        post(Event{EventKind::erase, window});
        post(Event{EventKind::paint, window});
    }

    void place(Handle window, int x, int y, int width, int height) override {
        if (!exists(window)) return;
        trace("place " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
              std::to_string(width) + " " + std::to_string(height));
        // Unlike the events of invalidate, these two reach the sink before place returns, the move
        // ahead of the resize. The geometry is passed on and not stored in the record.
        Event moved{EventKind::move, window};
        moved.x = x;
        moved.y = y;
        deliver(moved);
        Event resized{EventKind::resize, window};
        resized.width = static_cast<unsigned>(width);
        resized.height = static_cast<unsigned>(height);
        deliver(resized);
    }

    void startTimer(Handle window, int periodMs) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            Record *record = find(window);
            if (!record) return;
            record->timer = periodMs;
        }
        trace("timer " + std::to_string(window) + " " + std::to_string(periodMs));
    }

    void paint(Handle window, const Painting &painting) override {
        if (!exists(window)) return;
        std::ostringstream line;
        line << "paint " << window << " size=" << painting.width << "x" << painting.height;
        if (painting.image) line << " image=" << painting.image->width << "x" << painting.image->height;
        if (painting.hasText) {
            char colour[8];
            // The mask keeps the result to six digits, which fit the buffer with their terminator:
            // 0xFF336699 prints as 336699.
            std::snprintf(colour, sizeof colour, "%06X", painting.colour & 0xFFFFFF);
            line << " text=" << quoted(painting.text) << " at=" << painting.textX << "," << painting.textY
                 << " align=" << (painting.centred ? "centre" : painting.rightAligned ? "right" : "left")
                 << (painting.wrapped ? " wrapped" : "") << " colour=" << colour << " font=" << quoted(painting.font.face) << "/" << painting.font.size
                 << (painting.font.bold ? "B" : "") << (painting.font.italic ? "I" : "");
        }
        trace(line.str());
    }

    Handle makeIcon(const Image &pixels) override {
        Handle handle;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            handle = next_++;
            records_[handle].isIcon = true;
        }
        trace("icon " + std::to_string(handle) + " " + std::to_string(pixels.width) + "x" + std::to_string(pixels.height));
        return handle;
    }

    // The logged verb follows trayShown, not the command alone: on a fresh window two commands
    // other than remove, then a remove, then one more log add, modify, delete, add.
    void tray(Handle window, TrayCommand command, const TrayIcon &icon) override {
        const char *verb;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            Record *record = find(window);
            // count comes first because operator[] would insert an empty record for an unknown
            // handle.
            Record *image = records_.count(icon.icon) && records_[icon.icon].isIcon ? &records_[icon.icon] : nullptr;
            if (!record || !image) return;
            // A modify of an icon that is not there puts it back.
            verb = command == TrayCommand::remove ? "delete" : record->trayShown ? "modify" : "add";
            record->trayShown = command != TrayCommand::remove;
        }
        std::string line = std::string("tray ") + verb + " " + std::to_string(window) + " icon=" +
                           std::to_string(icon.icon) + " tip=" + quoted(icon.tip);
        if (icon.hasBalloon)
            line += " balloon=" + quoted(icon.balloonText) + " title=" + quoted(icon.balloonTitle) + " timeout=" +
                    std::to_string(icon.balloonTimeout);
        trace(line);
    }

    // Blocks until it has taken one entry for a nonzero handle and returns 1, or returns 0 once a
    // "quit" line was read.
    int pump() override {
        for (;;) {
            readControl();
            // Window 0 marks that nothing was taken, which works because real handles start at 1.
            // A queued entry for handle 0 is therefore passed over as well.
            Event event{EventKind::timer, 0};
            {
                std::lock_guard<std::mutex> hold(mutex_);
                // Tested before the queue, so quitting wins over entries that are still waiting.
                if (quit_) return 0;
                if (!queue_.empty()) {
                    event = queue_.front();
                    queue_.pop_front();
                }
            }
            if (event.window) {
                // The window may have been destroyed after the entry was queued; the entry is then
                // used up without reaching the sink.
                if (exists(event.window)) deliver(event);
                return 1;
            }
            // Sleeps with the mutex released, so that other threads can post meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void popupMenu(Handle menu, Handle owner) override {
        // Picks up a "menu" line appended since the last pump, so that it counts for this popup.
        readControl();
        std::string choice;
        uint64_t id = 0;
        bool chosen = false;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            Record *record = find(menu, Kind::popupMenu);
            // Returning before a choice is taken leaves it in the list for the next popup that is
            // valid.
            if (!record || !find(owner)) return;
            if (!menuChoices_.empty()) {
                choice = menuChoices_.front();
                menuChoices_.pop_front();
            }
            char *end = nullptr;
            unsigned long index = std::strtoul(choice.c_str(), &end, 10);
            // With items of ids 10, separator, 12, "menu 2" chooses id 12, while "menu 1" (the
            // separator), "menu 3" (past the end) and "menu none" (not a number) choose nothing.
            // The choice is used up in each case.
            if (!choice.empty() && !*end && index < record->items.size() && !record->items[index].separator) {
                id = record->items[index].id;
                chosen = true;
            }
        }
        trace("popupMenu " + std::to_string(menu) + " owner=" + std::to_string(owner) + " -> " +
              (chosen ? std::to_string(id) : std::string("none")));
        if (chosen) {
            Event command{EventKind::command, owner};
            command.id = id;
            // Queued, so the owner gets the command from a later pump, after popupMenu has
            // returned.
            post(command);
        }
    }

    std::string messageBox(Handle, const std::string &text, const std::string &title, BoxKind kind) override {
        readControl();
        std::string answer;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // The box does not wait for an answer: with none listed, the empty string goes to
            // answerFor, which gives OK, CANCEL or NO by kind.
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
        }
        std::string result = answerFor(kind, answer);
        // Indexed by the enum's value, so the order must follow BoxKind.
        static const char *const kinds[] = {"OK", "OK_CANCEL", "YES_NO"};
        trace(std::string("messageBox ") + kinds[static_cast<int>(kind)] + " title=" + quoted(title) + " text=" +
              quoted(text) + " -> " + (result.empty() ? "failed" : result));
        return result;
    }

    void playSound(const std::string &path) override { trace("playSound " + quoted(path)); }

    bool openFile(const FileDialog &dialog, std::string *path) override {
        return answerDialog("openFile folder=" + quoted(dialog.folder) + " file=" + quoted(dialog.file), path);
    }

    bool openFolder(Handle, const std::string &title, const std::string &start, std::string *path) override {
        return answerDialog("openFolder title=" + quoted(title) + " start=" + quoted(start), path);
    }

private:
    // The box's answer: a button it has, its close box, or none at all.
    static std::string answerFor(BoxKind kind, const std::string &answer) {
        if (answer == "FAIL") return "";
        switch (kind) {
        case BoxKind::ok: return "OK";
        // Text that names no button of this box falls to the refusing one: "answer YES" gives
        // CANCEL here, as "answer OK" gives NO in a yes/no box.
        case BoxKind::okCancel: return answer == "OK" ? "OK" : "CANCEL";
        case BoxKind::yesNo: return answer == "YES" ? "YES" : "NO";
        }
        return "";
    }

    // A dialog answers with the next "answer" line as the chosen path; none cancels.
    bool answerDialog(const std::string &call, std::string *path) {
        readControl();
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Message boxes draw on the same list, so "answer" lines must stand in the order in
            // which the program opens its boxes and dialogs. FAIL has no special meaning here and
            // would be taken as a path.
            if (!answers_.empty()) {
                *path = answers_.front();
                answers_.pop_front();
            }
        }
        trace(call + " -> " + (path->empty() ? "cancelled" : quoted(*path)));
        return !path->empty();
    }

    // The caller must hold mutex_ and use the pointer only while holding it, since destroy may
    // erase the record. Icons are reported as missing, which keeps window calls from acting on an
    // icon's handle.
    Record *find(Handle handle) {
        auto found = records_.find(handle);
        return found == records_.end() || found->second.isIcon ? nullptr : &found->second;
    }

    Record *find(Handle handle, Kind kind) {
        Record *record = find(handle);
        return record && record->kind == kind ? record : nullptr;
    }

    // Takes mutex_ itself, so it must not be called with the mutex held; code already under the
    // lock uses find.
    bool exists(Handle handle) {
        std::lock_guard<std::mutex> hold(mutex_);
        return find(handle) != nullptr;
    }

    void post(const Event &event) {
        std::lock_guard<std::mutex> hold(mutex_);
        queue_.push_back(event);
    }

    // Runs the script's handler, then what the system does unhandled.
    void deliver(const Event &event) {
        // Runs without mutex_, as the handler may create, change or destroy windows. With no sink
        // the event counts as unhandled, so a close still destroys the window, and destroy
        // delivers an event of its own.
        bool handled = sink_ && sink_(event);
        if (!handled && event.kind == EventKind::close) destroy(event.window);
    }

    void readControl() {
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (controlPath_.empty()) return;
            // Opened anew for each read, so the file may appear after the program has started; "e"
            // keeps the descriptor from programs run through exec.
            FILE *file = std::fopen(controlPath_.c_str(), "re");
            if (!file) return;
            std::fseek(file, controlOffset_, SEEK_SET);
            std::string line;
            for (int c; (c = std::fgetc(file)) != EOF;) {
                if (c != '\n') {
                    line += static_cast<char>(c);
                    continue;
                }
                // The offset moves only past whole lines. After "click 3\nclo" it grows by 8, and
                // "clo" is read again next time, when the rest of its line may have arrived.
                controlOffset_ += static_cast<long>(line.size()) + 1;
                lines.push_back(line);
                line.clear();
            }
            std::fclose(file);
        }
        // Runs after the lock is released, because command takes mutex_ for each line.
        for (const std::string &line : lines) command(line);
    }

    void command(const std::string &line) {
        std::istringstream words(line);
        std::string verb, target;
        words >> verb;
        std::lock_guard<std::mutex> hold(mutex_);
        if (verb == "menu" || verb == "answer") {
            // Takes the rest of the line rather than one word, so a path with spaces stays whole.
            std::getline(words >> std::ws, target);
            (verb == "menu" ? menuChoices_ : answers_).push_back(target);
            return;
        }
        if (verb == "quit") {
            quit_ = true;
            return;
        }
        if (verb == "timer") {
            // Queues one tick for each window with a started timer, in ascending order of handle,
            // as the map is sorted.
            for (auto &entry : records_)
                if (!entry.second.isIcon && entry.second.timer >= 0) queue_.push_back(Event{EventKind::timer, entry.first});
            return;
        }
        words >> target;
        // Base 0 accepts both notations: 31 and 0x1F name the same window. A word that is no
        // number gives 0, which pump passes over.
        Handle window = static_cast<Handle>(std::strtoul(target.c_str(), nullptr, 0));
        long a = 0, b = 0;
        words >> a >> b;
        // Both numbers are copied into each field that could need them, and the event's kind
        // decides which count: "resize 3 640 480" is read as width and height, "command 3 12" as
        // id 12. Numbers left out stay 0.
        auto queue = [&](EventKind kind, const char *button = "") {
            Event event{kind, window};
            event.button = button;
            event.x = static_cast<int>(a);
            event.y = static_cast<int>(b);
            event.width = static_cast<unsigned>(a);
            event.height = static_cast<unsigned>(b);
            event.id = static_cast<uint64_t>(a);
            queue_.push_back(event);
        };
        Record *record = find(window);
        // The same "click" line serves both cases: a systray record gets tray events, anything
        // else mouse events.
        EventKind buttons = record && record->kind == Kind::systray ? EventKind::trayButton : EventKind::mouseButton;
        // A click is two entries, press then release, so it takes two calls of pump to deliver.
        if (verb == "click") queue(buttons, "LEFT_DOWN"), queue(buttons, "LEFT_UP");
        else if (verb == "rclick") queue(buttons, "RIGHT_DOWN"), queue(buttons, "RIGHT_UP");
        else if (verb == "balloon") queue(EventKind::trayButton, "LEFT_UP");
        else if (verb == "close") queue(EventKind::close);
        else if (verb == "minimize") queue(EventKind::minimize);
        else if (verb == "paint") queue(EventKind::paint);
        else if (verb == "move") queue(EventKind::move);
        else if (verb == "resize") queue(EventKind::resize);
        else if (verb == "over") queue(EventKind::mouseOver);
        else if (verb == "out") queue(EventKind::mouseOut);
        else if (verb == "change") queue(EventKind::editChange);
        else if (verb == "command") queue(EventKind::command);
        else trace("control: unknown line " + quoted(line));
    }

    std::mutex mutex_;
    EventSink sink_;
    std::map<Handle, Record> records_;
    Handle next_ = 1;
    std::deque<Event> queue_;
    std::deque<std::string> menuChoices_, answers_;
    std::string controlPath_;
    // Bytes of the control file already turned into commands; the file must only grow, or this
    // position would no longer fall on the start of a line.
    long controlOffset_ = 0;
    bool quit_ = false;
};

}  // namespace

Backend *makeHeadless() { return new Headless(); }

}  // namespace ui
