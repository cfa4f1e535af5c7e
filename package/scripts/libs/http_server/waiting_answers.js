// HttpServer's waiting answers: sent once the store changes or their time is up, holding no thread.

// One keeper thread answers the waiting requests: woken by a change below a
// store path they wait on, by a new waiter, or at the nearest time limit.
(function () {
    function nearestLimit(parked, now) {
        var soonest = HttpServer.FOREVER;
        for (var i = 0; i < parked.length; i++) soonest = Math.min(soonest, parked[i].deferred.until - now);
        return Math.max(soonest, 0);
    }

    // The answers that are ready; the others are kept.
    function answerReady(parked) {
        var kept = [], now = Date.now();
        for (var i = 0; i < parked.length; i++) {
            var item = parked[i], result;
            try {
                result = item.deferred.check(now >= item.deferred.until);
            } catch (e) {
                result = String(e);
            }
            if (result === undefined) kept.push(item);
            else item.answer(result);
        }
        return kept;
    }

    HttpServer.prototype.watchStore = function (path) {
        if (!path || this.watched[path]) return;
        var server = this;
        this.watched[path] = true;
        Store.watch('HttpServer.' + this.name + '.' + path, path, function () { server.wake(); });
    };

    HttpServer.prototype.park = function (item) {
        this.watchStore(item.deferred.storePath);
        this.waker.lock();
        this.parked.push(item);
        this.woken = true;
        this.waker.notify();
        this.waker.unlock();
    };

    HttpServer.prototype.wake = function () {
        this.waker.lock();
        this.woken = true;
        this.waker.notify();
        this.waker.unlock();
    };

    HttpServer.prototype.keepParked = function () {
        this.waker.lock();
        while (this.running) {
            if (!this.woken) this.waker.wait(nearestLimit(this.parked, Date.now()));
            this.woken = false;
            var parked = this.parked;
            this.parked = [];
            this.waker.unlock();
            var kept = answerReady(parked);
            this.waker.lock();
            this.parked = kept.concat(this.parked);
        }
        var left = this.parked;
        this.parked = [];
        this.waker.unlock();
        for (var i = 0; i < left.length; i++) this.close(left[i].socket);
    };
})();
