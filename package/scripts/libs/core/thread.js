// Reusable script threads: a thread that finishes a job waits for the next
// one, woken as soon as it is handed over, and ends only after a long idle
// time. Each thread waits on a signal of its own: a hand-over wakes the one
// thread it picked, not every idle one.
var ThreadPool = {
    pool: {},
    idleList: [],
    freeList: [],
    count: 0,
    activeCount: 0,
    maxThread: 1000,
    maxIdleTime: 180000,
    mutex: new Mutex(),
    RETRY_ROUNDS: 10,
    POLL_DELAY: 100,
    MAX_CONTEXT_DEPTH: 42,

    run: function (fct, arg) {
        for (var retry = 0; retry < this.RETRY_ROUNDS; retry++) {
            if (!this.mutex.lock()) {
                $log('Thread', 'Error: Unable to get ThreadPool.mutex to get new thread', {});
            } else {
                var thread = this.handOver(fct, arg);
                this.mutex.unlock();
                if (thread !== undefined) return thread;
            }
            System.sleep(this.POLL_DELAY);
        }
        $log('Thread', 'Error: Unable to find free slot in ThreadPool after {retry} retries', { retry: retry });
        return null;
    },

    // Under the mutex: picks a slot and gives it the job. undefined when no
    // slot is free, null when the slot's thread could not be started.
    handOver: function (fct, arg) {
        var id;
        if (this.idleList.length) id = this.idleList.pop();
        else if (this.freeList.length) id = this.freeList.pop();
        else if (this.count < this.maxThread) id = ++this.count;
        else return undefined;
        var thread = this.pool[id];
        if (!thread) {
            thread = this.pool[id] = new Thread(id);
            thread.threadID = System.createThread(S('ThreadPool.pool[{0}].run();', id));
            if (thread.threadID == -1) {
                delete this.pool[id];
                this.freeList.push(id);
                $log('Thread', 'Error: Unable to start a thread for slot #{id}', { id: id });
                return null;
            }
        }
        // The job is set under the signal's lock, so a thread that looked
        // for one either sees it or already waits; the notify follows the
        // unlock, so the thread it wakes does not wait for the lock again.
        thread.signal.lock();
        thread.job = { fct: fct, arg: arg };
        thread.signal.unlock();
        thread.signal.notify();
        return thread;
    }
};

function Thread(id) {
    this.id = id;
    this.active = false;
    this.idle = 0;
    this.threadID = -1;
    this.signal = new Mutex();
}

Thread.prototype.run = function () {
    var pool = ThreadPool;
    for (;;) {
        if (this.job) {
            this.runJob();
            continue;
        }
        this.waitForJob();
        if (this.job) continue;
        var contextDepth = System.sleep(0);
        if (this.idle <= pool.maxIdleTime && contextDepth <= pool.MAX_CONTEXT_DEPTH) continue;
        if (contextDepth > pool.MAX_CONTEXT_DEPTH)
            $log('Thread run', 'contextDepth error (depth={contextDepth}) while waiting for job on thread:\n{thread:3}',
                { contextDepth: contextDepth, thread: this });
        if (!pool.mutex.lock()) {
            $log('Thread', 'Error: Unable to get ThreadPool.lock to delete thread #{id}', this);
            continue;
        }
        if (this.job) {
            pool.mutex.unlock();
            continue;
        }
        delete pool.pool[this.id];
        var idleAt = search(pool.idleList, this.id);
        if (idleAt !== undefined) pool.idleList.splice(idleAt, 1);
        pool.freeList.push(this.id);
        pool.mutex.unlock();
        return;
    }
};

// Until a job is handed over or the idle time is up; the idle time counts
// only the time spent waiting.
Thread.prototype.waitForJob = function () {
    var pool = ThreadPool, began = Date.now();
    if (!this.signal.lock()) {
        System.sleep(pool.POLL_DELAY);
    } else {
        if (!this.job) this.signal.wait(Math.max(pool.maxIdleTime - this.idle, 0) + 1);
        this.signal.unlock();
    }
    this.idle += Date.now() - began;
};

Thread.prototype.runJob = function () {
    var pool = ThreadPool;
    if (pool.mutex.lock()) {
        this.idle = 0;
        this.active = true;
        pool.activeCount++;
        pool.mutex.unlock();
    } else {
        $log('Thread run', 'Error: Unable to get mutex lock on ThreadPool', {});
    }
    try {
        this.job.fct.call(this, this.job.arg);
    } catch (e) {
        $log('Thread run', 'Error: exception: {e:1}\nthread: {thread:2}', { e: e, thread: this });
    }
    if (pool.mutex.lock()) {
        delete this.job;
        this.active = false;
        pool.activeCount--;
        pool.idleList.push(this.id);
        pool.mutex.unlock();
    } else {
        $log('Thread run', 'Error: Unable to get mutex lock on ThreadPool', {});
        delete this.job;
    }
};
