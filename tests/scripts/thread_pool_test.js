include('tests/foundation.js');
include('scripts/libs/core/thread.js');

test('pool: slots are reused, the last idle first', function () {
    var done = 0;
    var first = ThreadPool.run(function () { System.sleep(100); done++; });
    var second = ThreadPool.run(function () { System.sleep(100); done++; });
    assertEqual(first.id + ',' + second.id, '1,2');
    assertTrue(waitFor(function () { return done == 2 && ThreadPool.idleList.length == 2; }), 'both jobs end');
    var idleLast = ThreadPool.idleList[ThreadPool.idleList.length - 1];
    var third = ThreadPool.run(function () { done++; });
    assertEqual(third.id, idleLast, 'the thread that became idle last');
    assertTrue(waitFor(function () { return done == 3; }));
});

test('pool: a job that throws is logged and the thread stays', function () {
    var active = ThreadPool.activeCount;
    var logs = [];
    var original = $log;
    $log = function (module, message, params) { logs.push(module + '|' + message); };
    try {
        var thread = ThreadPool.run(function () { throw new Error('job broke'); });
        assertTrue(waitFor(function () { return !thread.job; }), 'the job ends');
    } finally {
        $log = original;
    }
    assertEqual(ThreadPool.activeCount, active);
    assertTrue(logs.join('\n').indexOf('Thread run|Error: exception') >= 0, logs.join('\n'));
    assertTrue(search(ThreadPool.idleList, thread.id) !== undefined, 'idle again');
});

test('pool: idle threads end and their slot is taken next', function () {
    var saved = ThreadPool.maxIdleTime;
    ThreadPool.maxIdleTime = 300;
    try {
        var thread = ThreadPool.run(function () {});
        assertTrue(waitFor(function () { return !ThreadPool.pool[thread.id]; }), 'the idle thread ends');
        assertTrue(search(ThreadPool.freeList, thread.id) !== undefined, 'its slot is free');
    } finally {
        ThreadPool.maxIdleTime = saved;
    }
    var ran = false;
    var again = ThreadPool.run(function () { ran = true; });
    assertTrue(waitFor(function () { return ran; }), 'a new thread runs the job');
    assertTrue(again.threadID > 0);
});

test('pool: a thread that cannot start frees its slot and gives null', function () {
    var realCreate = System.createThread;
    System.createThread = function () { return -1; };
    var count = ThreadPool.count, free = ThreadPool.freeList.length, idle = ThreadPool.idleList.slice();
    ThreadPool.idleList = [];
    var result;
    try {
        var logs = captureLogs(function () { result = ThreadPool.run(function () {}); });
    } finally {
        System.createThread = realCreate;
        ThreadPool.idleList = idle;
    }
    assertEqual(result, null);
    assertTrue(ThreadPool.freeList.length >= free, 'the slot went back to the free list');
    assertTrue(logs.join('\n').indexOf('Unable to start a thread') >= 0, logs.join('\n'));
});

test('pool: exhaustion gives the error after ten rounds', function () {
    var saved = ThreadPool.maxThread, idle = ThreadPool.idleList, free = ThreadPool.freeList;
    ThreadPool.maxThread = ThreadPool.count;
    ThreadPool.idleList = [];
    ThreadPool.freeList = [];
    var result;
    try {
        var logs = captureLogs(function () { result = ThreadPool.run(function () {}); });
    } finally {
        ThreadPool.maxThread = saved;
        ThreadPool.idleList = idle;
        ThreadPool.freeList = free;
    }
    assertEqual(result, null);
    assertTrue(logs.join('\n').indexOf('Unable to find free slot in ThreadPool after 10 retries') >= 0, logs.join('\n'));
});
