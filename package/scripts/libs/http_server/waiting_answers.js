// HttpServer's waiting answers: sent once the store changes or their time is up, holding no thread.

// The waiting requests by id and by the 20 ms their time runs out in:
// adding, removing and finding the next time limit cost the same however
// many wait. Those taken out to be asked again are kept by id meanwhile,
// so that a client leaving then is still seen.
HttpServer.WaitingAnswers = function () {
    this.items = {};
    this.slots = {};
    this.taken = {};
    this.count = 0;
    this.lastId = 0;
    this.cursor = 0;
};

(function () {
    var SLOT_MS = 20;
    // How far ahead the next time limit is looked for; past it the keeper
    // just looks again.
    var HORIZON_SLOTS = 3000;

    function slotOf(ms) {
        return Math.ceil(ms / SLOT_MS);
    }

    var Waiting = HttpServer.WaitingAnswers;

    // The item's id: a new one, or the one it had when it comes back (an
    // item whose client left meanwhile stays out).
    Waiting.prototype.add = function (item) {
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
    Waiting.prototype.settle = function (item) {
        delete this.taken[item.id];
    };

    // The item whose client left, out for good; undefined when it is no
    // longer waiting.
    Waiting.prototype.remove = function (id) {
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
    Waiting.prototype.takeDue = function (now) {
        var taken = [], last = Math.floor(now / SLOT_MS);
        for (; this.cursor <= last && this.count > 0; this.cursor++) takeSlot(this, this.cursor, taken);
        return taken;
    };

    Waiting.prototype.takeAll = function () {
        var taken = [];
        for (var number in this.slots) takeSlot(this, number, taken);
        return taken;
    };

    // Milliseconds from now to the nearest time limit.
    Waiting.prototype.nextDue = function (now) {
        if (this.count === 0) return HttpServer.FOREVER;
        for (var number = this.cursor, end = this.cursor + HORIZON_SLOTS; number < end; number++)
            if (this.slots[number]) break;
        return Math.max(number * SLOT_MS - now, 0);
    };
})();

// One keeper thread answers the waiting requests: at their time limits,
// and at each change below a store path they wait on, when all are asked
// again. A new waiter wakes it only when its limit comes first; a client
// that leaves is dropped as soon as the listening socket reports it.
(function () {
    // The answers that are ready are sent; the others are given back.
    function answerReady(waiting, items, now) {
        var kept = [];
        for (var i = 0; i < items.length; i++) {
            var item = items[i], result;
            if (item.left) continue;
            try {
                result = item.deferred.check(now >= item.deferred.until);
            } catch (e) {
                result = String(e);
            }
            if (result === undefined) {
                kept.push(item);
            } else if (!item.left) {
                waiting.settle(item);
                item.answer(result);
            }
        }
        return kept;
    }

    HttpServer.prototype.watchStore = function (path) {
        if (!path || this.watched[path]) return;
        var server = this;
        this.watched[path] = true;
        Store.watch('HttpServer.' + this.name + '.' + path, path, function () { server.wake(true); });
    };

    HttpServer.prototype.park = function (item) {
        this.watchStore(item.deferred.storePath);
        this.waker.lock();
        var id = this.waiting.add(item);
        if (item.deferred.until < this.wakeAt) this.wakeUp();
        this.waker.unlock();
        if (this.socket) this.socket.watchDeparture(item.socket, id);
    };

    // Under the waker's lock.
    HttpServer.prototype.wakeUp = function () {
        this.woken = true;
        this.waker.notify();
    };

    // storeMoved: every waiting answer is to be asked again.
    HttpServer.prototype.wake = function (storeMoved) {
        this.waker.lock();
        if (storeMoved) this.storeMoved = true;
        this.wakeUp();
        this.waker.unlock();
    };

    // The clients with these waiting ids have gone: their connections are closed.
    HttpServer.prototype.departed = function (ids) {
        var gone = [];
        this.waker.lock();
        for (var i = 0; i < ids.length; i++) {
            var item = this.waiting.remove(ids[i]);
            if (item) gone.push(item);
        }
        this.waker.unlock();
        for (var j = 0; j < gone.length; j++) this.close(gone[j].socket);
    };

    HttpServer.prototype.keepParked = function () {
        var waiting = this.waiting;
        this.waker.lock();
        while (this.running) {
            if (!this.woken) {
                var now = Date.now(), delay = waiting.nextDue(now);
                this.wakeAt = now + delay;
                this.waker.wait(delay);
            }
            this.woken = false;
            this.wakeAt = 0;
            var taken = this.storeMoved ? waiting.takeAll() : waiting.takeDue(Date.now());
            this.storeMoved = false;
            this.waker.unlock();
            var kept = answerReady(waiting, taken, Date.now());
            this.waker.lock();
            for (var i = 0; i < kept.length; i++) waiting.add(kept[i]);
        }
        var left = waiting.takeAll();
        this.waker.unlock();
        for (var j = 0; j < left.length; j++) this.close(left[j].socket);
    };
})();
