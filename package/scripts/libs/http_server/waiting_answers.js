// HttpServer's waiting answers: sent once the store changes or their time is up, holding no thread.
// One keeper thread answers the waiting requests: at their time limits,
// and at each change below a store path they wait on, when all are asked
// again. A new waiter wakes it only when its limit comes first; a client
// that leaves is dropped as soon as the listening socket reports it.
// A part of http_server.js (see attachPart), on its prototype.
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

    function watchStore(path) {
        if (!path || this.watched[path]) return;
        var server = this;
        this.watched[path] = true;
        Store.watch('HttpServer.' + this.name + '.' + path, path, function () { server.wake(true); });
    }

    function park(item) {
        this.watchStore(item.deferred.storePath);
        this.waker.lock();
        var id = this.waiting.add(item);
        if (item.deferred.until < this.wakeAt) this.wakeUp();
        this.waker.unlock();
        if (this.socket) this.socket.watchDeparture(item.socket, id);
    }

    // Under the waker's lock.
    function wakeUp() {
        this.woken = true;
        this.waker.notify();
    }

    // storeMoved: every waiting answer is to be asked again.
    function wake(storeMoved) {
        this.waker.lock();
        if (storeMoved) this.storeMoved = true;
        this.wakeUp();
        this.waker.unlock();
    }

    // The clients with these waiting ids have gone: their connections are closed.
    function departed(ids) {
        var gone = [];
        this.waker.lock();
        for (var i = 0; i < ids.length; i++) {
            var item = this.waiting.remove(ids[i]);
            if (item) gone.push(item);
        }
        this.waker.unlock();
        for (var j = 0; j < gone.length; j++) this.close(gone[j].socket);
    }

    function keepParked() {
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
    }

    return {
        watchStore: watchStore,
        park: park,
        wakeUp: wakeUp,
        wake: wake,
        departed: departed,
        keepParked: keepParked
    };
})
