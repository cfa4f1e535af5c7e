include('tests/foundation.js');
include('scripts/libs/core/thread.js');
include('scripts/libs/task_scheduler.js');

function now() { return TaskScheduler.now(); }

// Runs scheduler passes every 20 ms until done() or the time limit.
function runPasses(limitMs, done) {
    var end = now() + limitMs;
    while (now() < end && !(done && done())) {
        TaskScheduler.runTaskList();
        System.sleep(20);
    }
}

test('scheduler: periods run start to start', function () {
    var starts = [];
    var task = TaskScheduler.addTask({ name: 'period', interval: 400, action: function () { starts.push(now()); System.sleep(150); } });
    var first = task.date;
    runPasses(5000, function () { return starts.length >= 2; });
    TaskScheduler.removeTask('period');
    assertTrue(starts.length >= 2, 'two runs, got ' + starts.length);
    // The next date counts from the period's date, not from the end of the run.
    assertEqual(task.date, first + 400 * starts.length, 'next date on the period');
    assertTrue(task.startDate <= starts[starts.length - 1] + 5, 'startDate is the start of the last run');
});

// The dates are those of the grid set by the first one, however the runs
// came: a run late by more than a period skips the periods it missed.
test('scheduler: a periodic task keeps its grid through early, late and brought forward runs', function () {
    var cases = [
        { start: 0, next: 10000 },
        { start: 2500, next: 10000 },
        { start: -2000, slack: 3000, next: 10000 },
        { start: -4000, slack: 3000, next: 0 },
        { start: 25000, next: 30000 },
        { start: 10000, next: 20000 }
    ];
    for (var i = 0; i < cases.length; i++) {
        var saved = TaskScheduler.taskList, at = now();
        TaskScheduler.taskList = {};
        var task = TaskScheduler.addTask({ name: 'grid', interval: 10000, slack: cases[i].slack, action: function () {} });
        task.periodDate = at;
        assertEqual(TaskScheduler.nextPeriodDate(task, at + cases[i].start), at + cases[i].next, 'start ' + cases[i].start);
        TaskScheduler.taskList = saved;
    }
});

test('scheduler: a falsy checker postpones by 5000 ms', function () {
    var runs = 0;
    var task = TaskScheduler.addTask({ name: 'checked', action: function () { runs++; }, checker: function () { return undefined; } });
    var before = now();
    TaskScheduler.runTaskList();
    assertEqual(runs, 0);
    assertTrue(task.date >= before + 5000 && task.date <= now() + 5000, 'postponed by 5 s');
    TaskScheduler.removeTask('checked');
});

// The delay is long enough that no pass comes after it however slow the
// machine; the test then brings the date to now, as an event would.
test('scheduler: one-shot task runs once after its delay and is gone', function () {
    var runs = 0, before = now();
    var task = TaskScheduler.addTask({ name: 'once', delay: 60000, action: function (a, b) { runs += a + b; }, args: [1, 2] });
    assertTrue(task.date >= before + 60000 && task.date <= now() + 60000, 'due after its delay');
    TaskScheduler.runTaskList();
    assertEqual(runs, 0, 'not before its date');
    TaskScheduler.bringForward('once', now());
    runPasses(5000, function () { return runs > 0; });
    TaskScheduler.runTaskList();
    assertEqual(runs, 3);
    assertEqual(TaskScheduler.taskList.once, undefined);
});

test('scheduler: a long inline task logs the warning, a short one does not', function () {
    var logs = captureLogs(function () {
        TaskScheduler.addTask({ name: 'slow', action: function () { System.sleep(1150); } });
        TaskScheduler.addTask({ name: 'quick', action: function () { System.sleep(10); } });
        TaskScheduler.runTaskList();
    });
    var text = logs.join('\n');
    assertTrue(/Warning: Task 'slow' execution time is too long: \d+ms/.test(text), text);
    assertTrue(text.indexOf("'quick' execution") < 0, 'no warning for the quick task');
});

test('scheduler: actionName calls the method present at run time, exceptions are logged', function () {
    var scope = { hit: '', act: function () { this.hit = 'old'; } };
    TaskScheduler.addTask({ name: 'named', scope: scope, actionName: 'act' });
    scope.act = function () { this.hit = 'new'; };
    TaskScheduler.runTaskList();
    assertEqual(scope.hit, 'new');
    var logs = captureLogs(function () {
        TaskScheduler.addTask({ name: 'throws', action: function () { throw new Error('task broke'); } });
        TaskScheduler.runTaskList();
    });
    assertTrue(logs.join('\n').indexOf("Error on task: 'throws' -> task broke") >= 0, logs.join('\n'));
});

test('scheduler: a threaded task that gets no thread is tried again later', function () {
    var realRun = ThreadPool.run, runs = 0;
    ThreadPool.run = function () { return null; };
    try {
        var task = TaskScheduler.addTask({ name: 'threaded', useThread: true, action: function () { runs++; } });
        captureLogs(function () { TaskScheduler.runTaskList(); });
        assertEqual(task.state, TaskScheduler.READY, 'not stuck in START');
        assertTrue(task.date > now() + 4000, 'retried about 5 s later');
    } finally {
        ThreadPool.run = realRun;
    }
    task.date = now();
    runPasses(1000, function () { return runs > 0; });
    assertEqual(runs, 1, 'runs on a pool thread once a thread is there');
    TaskScheduler.removeTask('threaded');
});

test('scheduler: threaded tasks due in one pass each run on a pool thread; one that throws is logged and the others still run', function () {
    var ran = [], realRun = ThreadPool.run, handOvers = 0;
    ThreadPool.run = function (fct, arg) { handOvers++; return realRun.call(ThreadPool, fct, arg); };
    function task(name, fails) {
        return TaskScheduler.addTask({
            name: name, useThread: true, action: function () {
                ran.push(name);
                if (fails) throw new Error('step broke');
            }
        });
    }
    var logs;
    try {
        task('a1');
        task('a2', true);
        task('a3');
        logs = captureLogs(function () {
            TaskScheduler.runTaskList();
            runPasses(3000, function () {
                return ['a1', 'a2', 'a3'].every(function (name) { return !TaskScheduler.taskList[name]; });
            });
        });
    } finally {
        ThreadPool.run = realRun;
    }
    assertEqual(handOvers, 3, 'one hand-over each');
    assertEqual(ran.sort().join(), 'a1,a2,a3', 'all ran');
    assertTrue(logs.join('\n').indexOf("TaskScheduler|Error on task: 'a2' -> step broke") >= 0, logs.join('\n'));
});

test('scheduler: a task whose action names no method is logged, not skipped in silence', function () {
    var scope = { tick: 1 };
    var cases = [{ name: 'unnamed', scope: scope }, { name: 'misnamed', scope: scope, actionName: 'tock' }];
    for (var i = 0; i < cases.length; i++) {
        var task = TaskScheduler.addTask(cases[i]);
        var logs = captureLogs(function () { TaskScheduler.runTaskList(); }).join('\n');
        assertTrue(logs.indexOf("Error on task: '" + cases[i].name + "' -> no function to run") >= 0, logs);
        assertEqual(task.state, TaskScheduler.STOP, cases[i].name + ': done with');
    }
});

test('scheduler: the loop waits for the last task due within 100 ms of the first', function () {
    var cases = [
        { delays: [], wait: TaskScheduler.LONGEST_WAIT },
        { delays: [300], wait: 300 },
        { delays: [300, 350], wait: 350 },
        { delays: [300, 450], wait: 300 },
        { delays: [950, 1040], wait: 1040 },
        { delays: [1500], wait: 1500 },
        { delays: [TaskScheduler.LONGEST_WAIT + 500], wait: TaskScheduler.LONGEST_WAIT }
    ];
    for (var i = 0; i < cases.length; i++) {
        var saved = TaskScheduler.taskList, at = now();
        TaskScheduler.taskList = {};
        // Dated from one instant, so that a slow machine's time between two
        // adds does not move a task out of the window.
        for (var k = 0; k < cases[i].delays.length; k++) {
            TaskScheduler.addTask({ name: 'due' + k, delay: cases[i].delays[k], action: function () {} });
            TaskScheduler.taskList['due' + k].date = at + cases[i].delays[k];
        }
        var wait = TaskScheduler.timeToNextDue(at);
        TaskScheduler.taskList = saved;
        assertEqual(wait, cases[i].wait, cases[i].delays.join(', '));
    }
});

test('scheduler: a task with slack runs early in a pass that comes anyway, not before its slack, nor before a date brought forward; the loop waits for its date alone', function () {
    var cases = [
        { delay: 2000, slack: 3000, ran: true },
        { delay: 2000, slack: 1000, ran: false },
        { delay: 2000, slack: 0, ran: false },
        // An event's date is kept to the ms; the period after it has slack again.
        { delay: 20000, broughtForwardTo: 2000, slack: 3000, ran: false },
        { delay: 20000, broughtForwardTo: -1, slack: 3000, ran: true }
    ];
    for (var i = 0; i < cases.length; i++) {
        var saved = TaskScheduler.taskList, ran = false, at = now(), name = 'case ' + i;
        TaskScheduler.taskList = {};
        var late = TaskScheduler.addTask({
            name: 'late', delay: cases[i].delay, slack: cases[i].slack, interval: 10000, action: function () { ran = true; }
        });
        late.date = late.periodDate = at + cases[i].delay;
        var due = cases[i].delay;
        if (cases[i].broughtForwardTo !== undefined) {
            TaskScheduler.bringForward('late', at + cases[i].broughtForwardTo);
            due = cases[i].broughtForwardTo;
        }
        assertEqual(TaskScheduler.timeToNextDue(at), due, 'the wait, ' + name);
        TaskScheduler.addTask({ name: 'due', action: function () {} });
        TaskScheduler.runTaskList();
        TaskScheduler.taskList = saved;
        TaskScheduler.woken = false;
        assertEqual(ran, cases[i].ran, 'ran, ' + name);
        if (!cases[i].ran) continue;
        // The grid stays: an early run is its period's, one brought forward leaves its period due.
        var next = cases[i].broughtForwardTo !== undefined ? at + cases[i].delay : at + cases[i].delay + 10000;
        assertEqual(late.date, next, 'the next date is on the grid, ' + name);
        assertTrue(TaskScheduler.isDue(late, late.date - cases[i].slack), 'the next date has its slack, ' + name);
    }
});

test('scheduler: a thread that woke anyway wakes the sleeping loop once a task may run within its slack, and only then', function () {
    var cases = [
        { delay: 2000, slack: 3000, sleepsUntil: 2000, woken: true },
        { delay: 5000, slack: 3000, sleepsUntil: 5000, woken: false },
        { delay: 2000, slack: 0, sleepsUntil: 2000, woken: false },
        // During a pass the loop looks at the dates afterwards anyway.
        { delay: 2000, slack: 3000, sleepsUntil: 0, woken: false }
    ];
    for (var i = 0; i < cases.length; i++) {
        var saved = TaskScheduler.taskList, at = now();
        TaskScheduler.taskList = {};
        var task = TaskScheduler.addTask({ name: 'checked', delay: cases[i].delay, slack: cases[i].slack, interval: 10000, action: function () {} });
        task.date = at + cases[i].delay;
        TaskScheduler.timeToNextDue(at);
        TaskScheduler.waitingUntil = cases[i].sleepsUntil && at + cases[i].sleepsUntil;
        TaskScheduler.woken = false;
        TaskScheduler.lendWake(at);
        TaskScheduler.taskList = saved;
        assertEqual(TaskScheduler.woken, cases[i].woken, 'case ' + i);
    }
    // Woken, the loop forgets the date until its next look.
    TaskScheduler.woken = true;
    TaskScheduler.waitForDue();
    assertEqual(TaskScheduler.slackFrom, Infinity, 'after the wake-up');
    TaskScheduler.woken = false;
    TaskScheduler.lendWake(now());
    assertEqual(TaskScheduler.woken, false, 'no wake-up before the next look');
    TaskScheduler.waitingUntil = Infinity;
});

test('scheduler: a task brought forward is due by that date and wakes a loop sleeping past it; one put off is due no sooner, and wakes nobody', function () {
    var at = now(), forward = 'bringForward', off = 'putOff';
    var cases = [
        { move: forward, state: TaskScheduler.READY, date: at + 100, due: at + 100, woken: true },
        { move: forward, state: TaskScheduler.RUNNING, date: at + 100, due: at + 100, woken: true },
        { move: forward, state: TaskScheduler.READY, date: at + 100, sleepsUntil: at + 50, due: at + 100, woken: false },
        { move: forward, state: TaskScheduler.READY, date: at + 9000, due: at + 5000, woken: false },
        { move: forward, state: TaskScheduler.STOP, date: at + 100, due: at + 5000, woken: false },
        { move: off, state: TaskScheduler.READY, date: Infinity, due: Infinity, woken: false },
        { move: off, state: TaskScheduler.RUNNING, date: at + 9000, due: at + 9000, woken: false },
        { move: off, state: TaskScheduler.READY, date: at + 100, due: at + 5000, woken: false },
        { move: off, state: TaskScheduler.STOP, date: at + 9000, due: at + 5000, woken: false }
    ];
    for (var i = 0; i < cases.length; i++) {
        var task = TaskScheduler.addTask({ name: 'moved', delay: 5000, interval: 5000, action: function () {} });
        task.date = at + 5000;
        task.state = cases[i].state;
        TaskScheduler.woken = false;
        TaskScheduler.waitingUntil = cases[i].sleepsUntil || Infinity;
        TaskScheduler[cases[i].move]('moved', cases[i].date);
        assertEqual(task.date, cases[i].due, i + ': date');
        assertEqual(TaskScheduler.woken, cases[i].woken, i + ': woken');
        TaskScheduler.removeTask('moved');
    }
    TaskScheduler.waitingUntil = Infinity;
    TaskScheduler.putOff('nobody', at);
    TaskScheduler.bringForward('nobody', at);
});

test('scheduler: only a pool thread\'s task that runs again wakes the loop when it ends', function () {
    var cases = [
        { interval: undefined, useThread: true, woken: false },
        { interval: 1000, useThread: true, woken: true },
        { interval: 1000, useThread: false, woken: false }
    ];
    for (var i = 0; i < cases.length; i++) {
        var task = TaskScheduler.addTask({
            name: 'ending', interval: cases[i].interval, useThread: cases[i].useThread, action: function () {}
        });
        TaskScheduler.woken = false;
        TaskScheduler.runTask(task);
        assertEqual(TaskScheduler.woken, cases[i].woken, 'interval ' + cases[i].interval + ', thread ' + cases[i].useThread);
        TaskScheduler.removeTask('ending');
    }
    TaskScheduler.woken = false;
});

test('scheduler: a task that runs inline may add and remove tasks: one added without a delay runs at the pass\'s end, what it adds and one added with a delay wait, the removed one does not run', function () {
    var ran = [];
    TaskScheduler.taskList = {};
    TaskScheduler.addTask({ name: 'first', action: function () {
        ran.push('first');
        TaskScheduler.removeTask('second');
        TaskScheduler.addTask({ name: 'added', action: function () {
            ran.push('added');
            TaskScheduler.addTask({ name: 'addedByAdded', action: function () { ran.push('addedByAdded'); } });
        } });
        TaskScheduler.addTask({ name: 'delayed', delay: 1, action: function () { ran.push('delayed'); } });
    } });
    TaskScheduler.addTask({ name: 'second', action: function () { ran.push('second'); } });
    TaskScheduler.runTaskList();
    assertEqual(ran.join(), 'first,added', 'one pass');
    assertEqual(TaskScheduler.taskList.first, undefined, 'a task done for good is removed in its pass');
    System.sleep(5);
    TaskScheduler.runTaskList();
    assertEqual(ran.join(), 'first,added,delayed,addedByAdded', 'the next pass');
    assertEqual(JSON.stringify(Object.keys(TaskScheduler.taskList)), '[]');
});

// Another thread holds a mutex for a while: the loop's lock of it then
// waits, which is when the thread sanitizer's lock-order check (the
// sanitized run) records what the loop holds meanwhile (a lock taken at
// once is not recorded). A slow machine may find the mutex free again: the
// check then sees less, and the test still passes.
function holdOnThread(mutex, ms) {
    var hold = { held: false, done: false };
    ThreadPool.run(function () {
        mutex.lock();
        hold.held = true;
        System.sleep(ms);
        mutex.unlock();
        hold.done = true;
    });
    assertTrue(waitFor(function () { return hold.held; }), 'the other thread holds the mutex');
    return hold;
}

test('scheduler: a task whose state mutex another thread holds runs once it is free; one may run while another thread holds the list', function () {
    var runs = 0, listHold = null;
    TaskScheduler.taskList = {};
    var task = TaskScheduler.addTask({ name: 'both', interval: 60000, action: function () {
        // The second run ends while another thread holds the list.
        if (++runs == 2) listHold = holdOnThread(TaskScheduler.taskListMutex, 200);
    } });
    var stateHold = holdOnThread(task.stateMutex, 200);
    TaskScheduler.runTaskList();
    assertEqual(runs, 1, 'the pass ran the task once it could have it');
    assertTrue(waitFor(function () { return stateHold.done; }), 'the state mutex is given back');
    TaskScheduler.bringForward('both', now());
    TaskScheduler.runTaskList();
    assertEqual(runs, 2, 'the second run');
    assertTrue(waitFor(function () { return listHold.done; }), 'the list is given back');
    assertEqual(task.state, TaskScheduler.READY, 'ready for its next period');
    TaskScheduler.removeTask('both');
});
