// The protection's rules: what each one reads from the power source's
// status and the protection settings, when it holds and the shutdown date it
// gives. A part of protection.js (see attachPart).
(function () {
    var methods = {};
    var PS = 'UPS.PowerSummary.';
    var OUTLET = 'UPS.OutletSystem.Outlet[{0}].';

    // Neither 0 nor empty nor absent.
    function nonZero(value) {
        return value !== undefined && value !== null && value != 0;
    }

    function isPositiveDate(value) {
        return typeof value == 'number' && isFinite(value) && value > 0;
    }

    // Rule values, conditions and dates.
    // Each rule reads the check context c: c.status(path, d), c.setting(key, d),
    // c.state(name), c.number(name), c.since(name), c.now. Conditions and
    // dates also get the rule's own name.

    // A path with the load segment in it is formatted again only when the
    // segment setting changes, not at every check.
    function status(path, def) {
        if (path.indexOf('{') < 0) return function (c) { return c.status(path, def); };
        var segment, segmentPath;
        return function (c) {
            if (c.loadSegment !== segment) {
                segment = c.loadSegment;
                segmentPath = S(path, segment);
            }
            return c.status(segmentPath, def);
        };
    }

    function flagClear(path) {
        return function (c) { return c.status(path) == 1 ? 0 : 1; };
    }

    function strictlyUsed(path) {
        return function (c) { return c.status(path, 0) === 1 ? 1 : 0; };
    }

    function setting(key, def) {
        return function (c) { return c.setting(key, def); };
    }

    // The UPS's own limit or the user's, whichever is larger.
    function largerLimit(path, key) {
        return function (c) { return Math.max(c.status(path, 0), c.setting(key, 0)); };
    }

    function onBattery(c) {
        return nonZero(c.state('onBattery'));
    }

    function differsFrom(value) {
        return function (c, name) { return c.state(name) != value; };
    }

    function onBatteryAnd(test) {
        return function (c, name) { return onBattery(c) && test(c.state(name)); };
    }

    function now(c) {
        return c.now;
    }

    // The runtime is counted from its last reading on battery.
    function runTimeStart(c) {
        return Math.max(c.since('onBattery'), c.since('runTimeToEmpty'));
    }

    // The runtime left when the charge falls to the limit named.
    function runTimeToCapacity(c, limitName) {
        return c.number('runTimeToEmpty') * (1 - c.number(limitName) / c.number('remainingCapacity'));
    }

    function countdown(c, name) {
        return c.since(name) + c.number(name);
    }

    // A countdown of the UPS leaves the computer its shutdown duration.
    function countdownLessDuration(c, name) {
        return countdown(c, name) - c.number('shutdownDuration');
    }

    var RULES = methods.rules = [
        { name: 'onBattery', value: flagClear(PS + 'PresentStatus.ACPresent') },
        { name: 'outputOff', value: flagClear(PS + 'PresentStatus.Good') },
        { name: 'onAutomaticBypass', value: strictlyUsed('UPS.PowerConverter.Input[2].PresentStatus.Used') },
        { name: 'onManualBypass', value: strictlyUsed('UPS.PowerConverter.Input[4].PresentStatus.Used') },
        { name: 'batteryFault', value: status(PS + 'PresentStatus.NeedReplacement', 0) },
        { name: 'upsOverload', value: status(PS + 'PresentStatus.Overload', 0) },
        { name: 'upsFault', value: status(PS + 'PresentStatus.InternalFailure', 0) },
        {
            name: 'lowBattery', value: status(PS + 'PresentStatus.BelowRemainingCapacityLimit', 0),
            when: onBatteryAnd(nonZero), date: now
        },
        {
            name: 'shutdownImminent', value: status(PS + 'PresentStatus.ShutdownImminent', 0),
            when: function (c, name) { return nonZero(c.state(name)); }, date: now
        },
        {
            name: 'shutdownTimer', value: setting('shutdownTimer', -1),
            when: onBatteryAnd(function (v) { return v > 0; }),
            date: function (c, name) { return c.since('onBattery') + c.number(name); }
        },
        {
            name: 'shutdownDuration', value: setting('shutdownDuration', 120), when: onBattery,
            date: function (c, name) { return runTimeStart(c) + c.number('runTimeToEmpty') - c.number(name); }
        },
        { name: 'runTimeToEmpty', value: status(PS + 'RunTimeToEmpty', 0) },
        {
            name: 'runTimeToEmptyLimit', value: largerLimit(PS + 'RunTimeToEmptyLimit', 'runTimeToEmptyLimit'),
            when: onBatteryAnd(function (v) { return v > 0; }),
            date: function (c, name) { return runTimeStart(c) + c.number('runTimeToEmpty') - c.number(name); }
        },
        { name: 'remainingCapacity', value: status(PS + 'RemainingCapacity', 0) },
        {
            name: 'remainingCapacityLimit', value: largerLimit(PS + 'RemainingCapacityLimit', 'remainingCapacityLimit'),
            when: onBatteryAnd(nonZero),
            date: function (c, name) { return runTimeStart(c) + runTimeToCapacity(c, name); }
        },
        {
            name: 'mainDelayBeforeShutdown', value: status(PS + 'DelayBeforeShutdown', -1),
            when: differsFrom(-1), date: countdownLessDuration
        },
        {
            name: 'outletDelayBeforeShutdown', value: status(OUTLET + 'DelayBeforeShutdown', -1),
            when: differsFrom(-1), date: countdownLessDuration
        },
        {
            name: 'outletShutdownTimer', value: status(OUTLET + 'ShutdownTimer', -1),
            when: onBatteryAnd(function (v) { return v != -1; }),
            date: function (c, name) { return c.since('onBattery') + c.number(name) - c.number('shutdownDuration'); }
        },
        {
            name: 'outletRemainingCapacityLimit', value: status(OUTLET + 'RemainingCapacityLimit', 0),
            when: onBatteryAnd(function (v) { return v != 0; }),
            date: function (c, name) {
                return runTimeStart(c) + runTimeToCapacity(c, name) - c.number('shutdownDuration');
            }
        },
        { name: 'outletRunTimeToShutdown', value: status('System.Outlet[{0}].RunTimeToShutdown', -1), when: differsFrom(-1), date: countdown },
        { name: 'agentRunTimeToShutdown', value: status('System.Agent[{0}].RunTimeToShutdown', -1), when: differsFrom(-1), date: countdown }
    ];

    // The status paths the rules read with that load segment, as the rules
    // themselves ask for them.
    methods.ruleStatusPaths = function (loadSegment) {
        var paths = [];
        var recorder = {
            loadSegment: loadSegment,
            status: function (path) { paths.push(path); },
            setting: function () {}
        };
        for (var i = 0; i < RULES.length; i++) RULES[i].value(recorder);
        return paths;
    };

    // The rules with a date whose condition holds, in table order: their
    // dates are the candidates, and they move with time.
    methods.datedRules = function (c) {
        var dated = [];
        for (var i = 0; i < RULES.length; i++) {
            var rule = RULES[i];
            if (rule.date && rule.when(c, rule.name)) dated.push(rule);
        }
        return dated;
    };

    // The earliest date the dated rules yield; on a tie the rule earlier in the table.
    methods.earliestShutdown = function (c, dated) {
        var taken = null;
        for (var i = 0; i < dated.length; i++) {
            var candidate = Math.floor(dated[i].date(c, dated[i].name));
            if (isPositiveDate(candidate) && (!taken || candidate < taken.date)) taken = { reason: dated[i].name, date: candidate };
        }
        return taken;
    };

    return methods;
})
