// HttpServer's list of the answers that wait, kept by the keeper of waiting_answers.js.
// The waiting requests by id and by the 20 ms their time runs out in:
// adding, removing and finding the next time limit cost the same however
// many wait. Those taken out to be asked again are kept by id meanwhile,
// so that a client leaving then is still seen.
// A part of http_server.js (see attachPart).
(function () {
    function WaitingAnswers() {
        this.items = {};
        this.slots = {};
        this.taken = {};
        this.count = 0;
        this.lastId = 0;
        this.cursor = 0;
    }

    var SLOT_MS = 20;
    // How far ahead the next time limit is looked for; past it the keeper
    // just looks again.
    var HORIZON_SLOTS = 3000;

    function slotOf(ms) {
        return Math.ceil(ms / SLOT_MS);
    }

    // The item's id: a new one, or the one it had when it comes back (an
    // item whose client left meanwhile stays out).
    WaitingAnswers.prototype.add = function (item) {
        if (item.id === undefined) item.id = ++this.lastId;
        else this.settle(item);
        if (item.left) return item.id;
        if (this.count === 0) this.cursor = slotOf(Date.now()) - 1;
        item.slot = Math.max(slotOf(item.deferred.until), this.cursor);
        var slot = this.slots[item.slot] || (this.slots[item.slot] = { items: {}, count: 0 });
        slot.items[item.id] = item;
        slot.count++;
        this.items[item.id] = item;
        this.count++;
        return item.id;
    };

    // An item taken out is answered, or given back.
    WaitingAnswers.prototype.settle = function (item) {
        delete this.taken[item.id];
    };

    // The item whose client left, out for good; undefined when it is no
    // longer waiting.
    WaitingAnswers.prototype.remove = function (id) {
        var item = HttpServer.own(this.items, id), taken = HttpServer.own(this.taken, id);
        if (taken) {
            taken.left = true;
            this.settle(taken);
            return taken;
        }
        if (!item) return undefined;
        delete this.items[id];
        this.count--;
        var slot = this.slots[item.slot];
        delete slot.items[id];
        if (--slot.count === 0) delete this.slots[item.slot];
        return item;
    };

    function takeSlot(waiting, number, taken) {
        var slot = waiting.slots[number];
        if (!slot) return;
        for (var id in slot.items) {
            taken.push(slot.items[id]);
            waiting.taken[id] = slot.items[id];
            delete waiting.items[id];
        }
        waiting.count -= slot.count;
        delete waiting.slots[number];
    }

    // The items whose time is up at now.
    WaitingAnswers.prototype.takeDue = function (now) {
        var taken = [], last = Math.floor(now / SLOT_MS);
        for (; this.cursor <= last && this.count > 0; this.cursor++) takeSlot(this, this.cursor, taken);
        return taken;
    };

    WaitingAnswers.prototype.takeAll = function () {
        var taken = [];
        for (var number in this.slots) takeSlot(this, number, taken);
        return taken;
    };

    // Milliseconds from now to the nearest time limit.
    WaitingAnswers.prototype.nextDue = function (now) {
        if (this.count === 0) return HttpServer.FOREVER;
        for (var number = this.cursor, end = this.cursor + HORIZON_SLOTS; number < end; number++)
            if (this.slots[number]) break;
        return Math.max(number * SLOT_MS - now, 0);
    };

    return { WaitingAnswers: WaitingAnswers };
})
