// Named tasks of a process, periodic or due at a date. It has no thread of
// its own: the run loop calls runTaskList and then waits for the next due
// date (woken early by a new task, a task brought forward or the end of a
// pool thread's task that runs again); each due task runs inline or on a
// pool thread. Its dates are on the machine's uptime clock (now), which
// setting the wall clock never moves.
var TaskScheduler = {
    READY: 1,
    START: 2,
    RUNNING: 3,
    STOP: 4,
    // A task whose pool thread could not be had is tried again this much later.
    RETRY_DELAY: 5000,
    POSTPONE_DELAY: 5000,
    LONG_INLINE_RUN: 1000,
    // The longest wait of the run loop. Every change of a date wakes it, so
    // this is only a look around now and then.
    LONGEST_WAIT: 60000,
    // Tasks due this soon after the first due one run in the same pass: a
    // loop of fixed 100 ms sleeps ran them that late too, and each wake-up
    // costs more than the tasks themselves.
    GATHER_WINDOW: 100,

    taskList: {},
    taskListMutex: new Mutex(),
    wakeMutex: new Mutex(),
    woken: false,
    // The date the run loop sleeps until: a task due before it wakes the
    // loop. Infinity while the loop works out its wait (a date changed
    // meanwhile may be missed by that look), 0 during a pass, which looks at
    // every date after it.
    waitingUntil: Infinity,
    // During a pass, the names of the tasks added without a delay: they run
    // at the pass's end rather than a wake-up later.
    addedInPass: null,
    // The first date a task with slack may run at, as the loop saw the
    // tasks before its wait; Infinity from its wake-up until its next look.
    slackFrom: Infinity,

    // Milliseconds on the clock of every date here; callers that date a task
    // (bringForward, putOff) take their dates from it too.
    now: function () {
        return System.getUptime();
    },

    addTask: function (description) {
        var date = this.now() + (description.delay || 0);
        var task = {
            name: description.name,
            scope: description.scope,
            date: date,
            // The date of the current period: a periodic task's dates keep
            // their grid whatever brings a run forward or holds it back.
            periodDate: date,
            maxTime: description.maxTime,
            interval: description.interval,
            state: this.READY,
            stateMutex: new Mutex(),
            thread: null,
            action: description.action,
            actionName: description.actionName,
            args: isArray(description.args) ? description.args : [description.args],
            checker: description.checker,
            useThread: !!description.useThread,
            // A task with slack may run up to that many ms before its date
            // in a pass that comes anyway (see lendWake), so that it needs no
            // wake-up of its own; the loop still waits for its date alone.
            // A date brought forward is kept to the ms: slack is only for the
            // dates of its period.
            slack: description.slack || 0,
            broughtForward: false,
            lock: description.lock
        };
        if (!this.taskListMutex.lock()) {
            $log('TaskScheduler', "Error: Unable to get mutex on taskList to push task '{name}'", task);
            return false;
        }
        delete this.taskList[task.name];
        this.taskList[task.name] = task;
        this.taskListMutex.unlock();
        if (this.addedInPass && !description.delay) this.addedInPass.push(task.name);
        this.wakeBy(task.date);
        return task;
    },

    // Makes a task due by date at the latest and wakes the loop, for tasks
    // that an event makes due before their period is over; a later date
    // leaves the task as it is. The period's grid stays, unless the task was
    // put off for good: its periods then count from date.
    // It takes no lock: it may run under the store's lock while the loop,
    // holding the task's lock for an inline run, waits for the store. The
    // engine runs one script thread at a time between blocking calls, so the
    // look and the write are one step.
    bringForward: function (taskName, date) {
        var task = this.taskList[taskName];
        if (!task || task.state == this.STOP || !(date < task.date)) return;
        task.date = date;
        task.broughtForward = true;
        if (!isFinite(task.periodDate)) task.periodDate = date;
        this.wakeBy(date);
    },

    // Makes a task due no sooner than date (also from its own run), for a
    // periodic task that knows it has nothing to do until an event brings it
    // forward again; its periods then count from date. A later date needs no
    // wake-up: at worst the loop looks once for nothing.
    putOff: function (taskName, date) {
        var task = this.taskList[taskName];
        if (!task || task.state == this.STOP || !(date > task.date)) return;
        task.date = date;
        task.periodDate = date;
    },

    // For a thread that woke for work of its own (the step thread): once a
    // task with slack may run, the loop's pass comes now, on this wake-up,
    // rather than on one of its own at the task's date.
    lendWake: function (now) {
        if (this.slackFrom <= now && this.waitingUntil > now) this.wake();
    },

    wakeBy: function (date) {
        if (date < this.waitingUntil) this.wake();
    },

    wake: function () {
        this.wakeMutex.lock();
        this.woken = true;
        this.wakeMutex.notify();
        this.wakeMutex.unlock();
    },

    // Milliseconds until a ready task is due or a running one passes its
    // maxTime, stretched to the last such date within GATHER_WINDOW of the first.
    timeToNextDue: function (now) {
        var dues = [], slackFrom = Infinity;
        if (!this.taskListMutex.lock()) return 0;
        for (var name in this.taskList) {
            var task = this.taskList[name];
            if (!task) continue;
            if (task.state == this.READY) {
                dues.push(task.date - now);
                if (task.slack) slackFrom = Math.min(slackFrom, this.earliestRun(task));
            } else if (task.state == this.RUNNING && task.maxTime) {
                dues.push(task.date + task.maxTime - now);
            }
        }
        this.taskListMutex.unlock();
        this.slackFrom = slackFrom;
        var soonest = this.LONGEST_WAIT;
        for (var i = 0; i < dues.length; i++) soonest = Math.min(soonest, dues[i]);
        var gathered = soonest;
        for (var k = 0; k < dues.length; k++)
            if (dues[k] > gathered && dues[k] <= soonest + this.GATHER_WINDOW) gathered = dues[k];
        return gathered;
    },

    // The run loop's pause between two runTaskList calls.
    waitForDue: function () {
        this.waitingUntil = Infinity;
        var now = this.now(), wait = this.timeToNextDue(now);
        this.wakeMutex.lock();
        if (!this.woken && wait > 0) {
            this.waitingUntil = now + wait;
            this.wakeMutex.wait(wait);
        }
        this.woken = false;
        this.waitingUntil = 0;
        this.slackFrom = Infinity;
        this.wakeMutex.unlock();
    },

    removeTask: function (taskName) {
        if (!this.taskListMutex.lock()) {
            $log('TaskScheduler', "Error: Unable to get mutex on taskList to remove task '{taskName}'", { taskName: taskName });
            return;
        }
        delete this.taskList[taskName];
        this.taskListMutex.unlock();
    },

    // Uses nothing of the scheduler object but its wake-up: it is also a
    // pool thread's job.
    runTask: function (task) {
        if (task.lock && !task.lock.lock()) {
            $log('TaskScheduler', "Error: Unable to lock task.lock mutex to run task: '{name}'", task);
            return;
        }
        if (Logger.check('+TaskScheduler')) TaskScheduler.logRun(task);
        var action = null;
        if (task.stateMutex.lock()) {
            task.startDate = TaskScheduler.now();
            if (task.interval) task.date = TaskScheduler.nextPeriodDate(task, task.startDate);
            task.broughtForward = false;
            action = task.action || (task.scope && task.scope[task.actionName]);
            task.lastExecution = task.startDate;
            task.state = TaskScheduler.RUNNING;
            task.stateMutex.unlock();
        } else {
            $log('TaskScheduler', "Error: Unable to lock task.stateMutex/1 on task: '{name}'", task);
        }
        if (!action) {
            $log('TaskScheduler', "Error on task: '{name}' -> no function to run (action name '{actionName}')", task);
        } else {
            try {
                action.apply(task.scope, task.args);
            } catch (error) {
                $log('TaskScheduler', "Error on task: '{name}' -> {message}\nfile: '{fileName}:{lineNumber}'\nstack:{stack}", {
                    name: task.name, message: error && error.message, fileName: error && error.fileName,
                    lineNumber: error && error.lineNumber, stack: error && error.stack
                });
            }
        }
        if (task.stateMutex.lock()) {
            task.thread = null;
            task.state = task.interval ? TaskScheduler.READY : TaskScheduler.STOP;
            task.stateMutex.unlock();
        } else {
            $log('TaskScheduler', "Error: Unable to lock task.stateMutex/2 on task: '{name}'", task);
        }
        if (task.lock) task.lock.unlock();
        // A task done for good has nothing due: the next pass removes it. An
        // inline task ran on the loop itself, which looks at the dates next.
        if (task.useThread && task.state != TaskScheduler.STOP) TaskScheduler.wakeBy(task.date);
    },

    // The date after a run that starts at start. A run within its slack
    // before its period's date, or late, is that period's run, and the next
    // period is the first one to begin after the start: a late task skips
    // the periods it missed rather than running them in a row. A run brought
    // forward before that leaves its period's date due.
    nextPeriodDate: function (task, start) {
        var due = task.periodDate;
        if (!(start >= due - task.slack)) return due;
        task.periodDate = due + task.interval * Math.max(1, Math.floor((start - due) / task.interval) + 1);
        return task.periodDate;
    },

    logRun: function (task) {
        if (task.thread)
            $log('+TaskScheduler', "Run task: '{name}' on thread[{id}] / #{threadID}",
                { name: task.name, id: task.thread.id, threadID: task.thread.threadID });
        else
            $log('+TaskScheduler', "Run task: '{name}'", task);
    },

    // One pass over the tasks, each due one started. The two kinds of lock
    // are taken in one order: a task's state mutex first, then the list's
    // (a task that runs inline may add or remove tasks, and a task done for
    // good is removed under its own lock). So the list's mutex is held here
    // only to pick the names and to look each task up, never while a
    // task's mutex is taken. The names are those due or done at the start
    // of the pass, in the list's order, then those of the tasks added
    // meanwhile without a delay (the tick's step thread); what these add
    // waits for the next pass. A task removed or replaced meanwhile is seen as it is now.
    runTaskList: function () {
        var now = this.now(), names = [], i;
        if (!this.lockList()) return;
        for (var name in this.taskList) if (this.needsPass(this.taskList[name], now)) names.push(name);
        this.taskListMutex.unlock();
        this.addedInPass = [];
        for (i = 0; i < names.length; i++) this.passTask(names[i], now);
        var added = this.addedInPass, later = added.length ? this.now() : now;
        this.addedInPass = null;
        for (i = 0; i < added.length; i++) this.passTask(added[i], later);
    },

    // A task neither due nor done is only read: its state changes under its
    // lock without a wait in between, so no read sees half.
    needsPass: function (task, now) {
        return task && (this.isDue(task, now) || task.state == this.STOP);
    },

    isDue: function (task, now) {
        return this.earliestRun(task) <= now;
    },

    earliestRun: function (task) {
        return task.broughtForward ? task.date : task.date - task.slack;
    },

    lockList: function () {
        if (this.taskListMutex.lock()) return true;
        $log('TaskScheduler', "Error: Unable to get mutex '{mutex}' on taskList to execute tasks",
            { mutex: this.taskListMutex.handle });
        return false;
    },

    // One task of a pass: started when due, made ready again once past its
    // maxTime, removed once done for good.
    passTask: function (name, now) {
        if (!this.lockList()) return;
        var task = this.taskList[name];
        this.taskListMutex.unlock();
        if (!this.needsPass(task, now)) return;
        if (!task.stateMutex.lock()) {
            $log('TaskScheduler', "Error: Unable to lock task.stateMutex/3 on task: '{name}'", task);
            return;
        }
        if (task.state == this.READY && this.isDue(task, now)) {
            this.startDue(task, now);
        } else if (task.state == this.RUNNING && task.maxTime && task.date + task.maxTime <= now) {
            task.state = this.READY;
            $log('TaskScheduler', "Error: Error on task: '{name}' exceed maxTime and has been restarted", task);
        }
        if (task.state == this.STOP && this.lockList()) {
            if (this.taskList[name] === task) delete this.taskList[name];
            this.taskListMutex.unlock();
        }
        task.stateMutex.unlock();
    },

    // Runs a due READY task, inline or on a pool thread; called with the
    // task's state mutex held (not the list's).
    startDue: function (task, now) {
        if (task.checker && !this.askChecker(task)) {
            task.date = now + this.POSTPONE_DELAY;
            return;
        }
        task.state = this.START;
        if (task.useThread) {
            this.startOnThread(task);
        } else {
            this.runTask(task);
            var executionTime = this.now() - task.startDate;
            if (executionTime > this.LONG_INLINE_RUN)
                $log('TaskScheduler', "Warning: Task '{name}' execution time is too long: {executionTime}ms. Consider using a thread.",
                    { name: task.name, executionTime: executionTime });
        }
    },

    // A started task, run on a pool thread; without a thread it is tried
    // again later. The pass holds its state mutex until it knows its
    // thread, which the thread's runTask waits for.
    startOnThread: function (task) {
        var thread = ThreadPool.run(this.runTask, task);
        task.thread = thread;
        if (!thread) {
            $log('TaskScheduler', "Error: Error on task: '{name}' unable to retrieve thread", task);
            task.state = this.READY;
            task.date = this.now() + this.RETRY_DELAY;
        }
    },

    // A checker that throws postpones its task like one that says no.
    askChecker: function (task) {
        try {
            return task.checker(task);
        } catch (error) {
            $log('TaskScheduler', "Error: checker of task '{name}' failed: {message}", { name: task.name, message: error && error.message });
            return false;
        }
    }
};
