// Acquisition's tick and the driver steps: each device's steps on a step
// thread of its own, its waits between them, and the next states the
// driver returns. A part of acquisition.js (see attachPart).
(function () { return {
    // A step that threw goes through reset after this delay.
    FAILED_STEP_DELAY: 1000,
    // Steps come on whole seconds, as with a tick every second: a step
    // that asks for 2000 ms runs 2 to 3 s after it ended. A date already
    // come is not put off.
    TICK_BEAT: 1000,
    // While a step is due this soon, its step thread waits for it itself:
    // the run loop is then not woken at every step (the status step's
    // delay, a reset's and a retry's are all this short).
    STEP_THREAD_WAIT: 3000,

    // One list operation for every record, and one look at the tick for
    // the soonest wait.
    getData: function () {
        var now = TaskScheduler.now(), wallNow = Date.now();
        // Events are dated on the wall clock; the tick is on the scheduler's.
        this.purgeEvents(wallNow);
        this.tickAt(now + this.purgeDue + 1 - wallNow);
        this.tickAt(this.withList(this.advanceAll, now));
    },

    // The soonest date a record is due by, or undefined.
    advanceAll: function (now) {
        var soonest;
        for (var i = 0; i < this.deviceOrder.length; i++) {
            var date = this.advanceListed(this.deviceList[this.deviceOrder[i]], now);
            if (date !== undefined && (soonest === undefined || date < soonest)) soonest = date;
        }
        return soonest;
    },

    tickAt: function (date) {
        if (date !== undefined) TaskScheduler.bringForward(this.tickTask.name, this.onBeat(date, TaskScheduler.now()));
    },

    onBeat: function (date, now) {
        return date > now ? Math.ceil(date / this.TICK_BEAT) * this.TICK_BEAT : date;
    },

    // Under the list's lock: the date a pending record waits for while its
    // step thread does not run; for a record due, its step thread starts.
    // A record no longer listed, or of a module that stops, gets no step.
    advanceListed: function (device, now) {
        if (this.stopping || this.deviceList[device.uid] !== device || device.stepsTask) return;
        if (!device.driver) {
            $log('Acquisition', "Error: Device '{uid}' has no driver defined", device);
            return;
        }
        if (device.state == 'stopped') return;
        if (device.state == 'pending' && device.transition.date > now) return device.transition.date;
        device.stepsTask = TaskScheduler.addTask({
            name: "Acquisition.driver.getData('" + device.uid + "', '" + device.state + "')", scope: this,
            actionName: 'runSteps', args: [device], useThread: true
        }) || null;
    },

    // Under the list's lock: after the device's sign that its status
    // changed, the summary step it waits for is due now, not at the end of
    // its polling period. Other states keep their delays.
    dueNow: function (device) {
        if (device.state == 'pending' && device.transition.state == 'summary') device.transition.date = 0;
    },

    // A device's step thread: its steps, each followed by a wait here for
    // the next one while that is due soon (a change the device reports
    // ends the wait); when it is not, the record goes back to the tick.
    // Every device has a thread of its own, so that a slow device never
    // holds up another one's step. A step that throws is a failed step:
    // its record goes through reset. Each round lends its wake-up to the
    // run loop's tasks with slack (the tick).
    runSteps: function (device) {
        try {
            for (;;) {
                if (this.withList(this.takeDue, device, TaskScheduler.now())) this.stepListed(device);
                TaskScheduler.lendWake(TaskScheduler.now());
                if (!this.awaitStep(device)) break;
            }
        } finally {
            this.withList(this.endSteps, device);
            this.tickAt(this.withList(this.advanceListed, device, TaskScheduler.now()));
        }
    },

    // Under the list's lock: whether the record is due now, its pending
    // state taken.
    takeDue: function (device, now) {
        if (this.deviceList[device.uid] !== device || !device.driver || device.state == 'stopped') return false;
        if (device.state == 'pending') {
            if (device.transition.date > now) return false;
            device.state = device.transition.state;
            delete device.transition;
        }
        return true;
    },

    stepListed: function (device) {
        var finished = false;
        this.withList(this.startStep, device);
        try {
            var next = device.driver.getData(device);
            finished = true;
            this.takeNextState(device, next);
        } finally {
            if (!finished) this.pend(device, 'reset', this.FAILED_STEP_DELAY);
            this.withList(this.endStep, device);
        }
    },

    startStep: function (device) {
        device.task = device.stepsTask;
    },

    endStep: function (device) {
        device.task = null;
    },

    // True once the record's next step is due, after a wait for it here;
    // false when it is no longer stepped, or is not due within
    // STEP_THREAD_WAIT and its driver cannot wait for a change (the thread
    // then ends). A driver that can (awaitChange: the UPS's input report,
    // read on this thread, so a unit needs no thread of its own for it)
    // waits for the whole delay: the change ends it.
    awaitStep: function (device) {
        for (;;) {
            var wait = this.withList(this.waitForStep, device, TaskScheduler.now());
            if (wait <= 0) return wait === 0;
            var changed = typeof device.driver.awaitChange == 'function' ? device.driver.awaitChange(device, wait) : undefined;
            if (changed) {
                this.withList(this.dueNow, device);
            } else if (changed === undefined) {
                if (wait > this.STEP_THREAD_WAIT) return false;
                System.sleep(wait);
            }
        }
    },

    // Under the list's lock: 0 when the record's step is due now, -1 when
    // it is no longer stepped (or the module stops), else the ms to the
    // first whole second it is due by.
    waitForStep: function (device, now) {
        if (this.stopping || this.deviceList[device.uid] !== device || !device.driver || device.state == 'stopped') return -1;
        var due = device.state == 'pending' ? this.onBeat(device.transition.date, now) : now;
        return Math.max(due - now, 0);
    },

    // The record's step thread is done: its next step due starts another.
    endSteps: function (device) {
        device.stepsTask = null;
    },

    takeNextState: function (device, next) {
        if (next && next.state != 'stopped') {
            if (Logger.check('+Acquisition'))
                $log('+Acquisition', "Device '{device.uid}' state: '{device.state}' -> nextState: '{nextState.state}'",
                    { 'device.uid': device.uid, 'device.state': device.state, 'nextState.state': next.state });
            if (next.msDelay) this.pend(device, next.state, next.msDelay);
            else device.state = next.state;
            return;
        }
        device.state = 'stopped';
        this.stopDevice(device);
    },

    pend: function (device, state, msDelay) {
        device.transition = { state: state, date: TaskScheduler.now() + msDelay };
        device.state = 'pending';
    }
}; })
