// The descriptor every UPS starts from: the settings most models share, and
// the choice of the model's extension by reference number, else by product.
(function () {
    var SUMMARY = 'UPS.PowerSummary.';
    var OUTPUT = 'UPS.PowerConverter.Output.';
    var BATTERY_ALARM = 'UPS.BatterySystem.Battery.AudibleAlarmControl';
    var SUMMARY_ALARM = SUMMARY + 'AudibleAlarmControl';
    var VERDALINK_HINT = '/Settings/Device/VerdaLink/Hint';

    var BY_REFERENCE = {
        '7410': 't2_7410', '7412': 't2_7412', '7411': 't4_0000', '7640': 't4_7640', '7670': 't4_7670',
        '7384': 't7_7384', '7521': 't7_7521', '7680': 't7_7680'
    };
    var BY_PRODUCT = {
        '4L,4M,Tavex 4M': 't4_0000',
        'Tavex 2L,Tollmar Post,TollmarHub,Ferrow AVR,Velmora,Velmora Lite,Velmora Plus,Velmora Prime': 't2_0000'
    };

    function outletSwitch() {
        return { group: 'Output', access: 1, hint: VERDALINK_HINT, 'switch': { 'true': 1, 'false': 0 }, show: false };
    }

    function outputControl() {
        return { group: 'Control', type: 'outletControl', access: 1, unit: 's' };
    }

    function range(first, last) {
        var values = [];
        for (var value = first; value <= last; value++) values.push(value);
        return values;
    }

    var objectList = {
        'System.DeviceImage': {
            links: SUMMARY + 'iProduct',
            get: function (d) { return d.config.image || 'ups'; }
        },
        'System.Name': {
            links: SUMMARY + 'iProduct',
            get: function (d) { return d.config.name || S('{0} / {1}', d.config.iProduct, d.config.iModel); }
        },
        'UPS.BatterySystem.Charger.ABMEnable': { group: 'Battery', list: [0, 1], def: 1 },
        'UPS.BatterySystem.Battery.TestPeriod': {
            group: 'Battery', unit: 's',
            cfg: function (d) {
                return d.choice('UPS.BatterySystem.Charger.ABMEnable', {
                    '0': { list: [0, 86400, 604800, 2592000], def: 604800 },
                    '1': { list: [0, 2592000], def: 2592000 }
                });
            }
        },
        'UPS.PowerSummary.RemainingCapacityLimitSetting': { group: 'Battery', access: 1, unit: '%', min: 0, max: 100, def: 20, step: 10 },
        'UPS.PowerSummary.RemainingTimeLimit': { group: 'Battery', access: 1, unit: 's', min: 0, max: 3600, step: 60, def: 180 },
        'UPS.PowerSummary.RestartLevel': { group: 'Battery', access: 1, unit: '%', min: 0, max: 100, def: 0 },
        'UPS.BatterySystem.Battery.DeepDischargeProtection': { group: 'Battery', access: 1, list: [0, 1], def: 1 },
        'UPS.LCMSystem.LCMAlarm[2].Mode': { group: 'Battery', access: 2, list: [0, 1] },
        'UPS.Flow[4].ConfigVoltage': {
            group: 'Output', access: 1, unit: 'V',
            cfg: function (d) {
                return merge(d.choice('country', {
                    'WW,EU,E2,AU,BH,AP': { list: [200, 208, 220, 230, 240] },
                    'US,BL,JP': { list: [100, 110, 120, 125] }
                }), d.choice('country', { 'US': { def: 120 }, 'E2': { def: 208 }, 'EU,WW,AP': { def: 230 }, 'AU': { def: 240 } }));
            }
        },
        'UPS.PowerConverter.Output.VoltageTransferRange': {
            group: 'Input', access: 1, links: OUTPUT + 'LowVoltageTransfer,' + OUTPUT + 'HighVoltageTransfer',
            // The list maps "low-high" texts to the UPS's range numbers.
            get: function (d) {
                var key = d.get(OUTPUT + 'LowVoltageTransfer') + '-' + d.get(OUTPUT + 'HighVoltageTransfer');
                return this.list && this.list.hasOwnProperty(key) ? this.list[key] : null;
            },
            set: function (value) {
                for (var key in this.list) {
                    if (!this.list.hasOwnProperty(key) || this.list[key] !== value) continue;
                    var limits = key.split('-');
                    return [
                        { path: OUTPUT + 'LowVoltageTransfer', value: Number(limits[0]) },
                        { path: OUTPUT + 'HighVoltageTransfer', value: Number(limits[1]) }
                    ];
                }
                return [];
            }
        },
        'UPS.OutletSystem.Outlet[1].ConfigApparentPower': { group: 'Output', access: 1, hint: VERDALINK_HINT, list: [10, 25, 60], show: false },
        'UPS.OutletSystem.Outlet[2].PresentStatus.Switchable': outletSwitch(),
        'UPS.OutletSystem.Outlet[3].PresentStatus.Switchable': outletSwitch(),
        'UPS.PowerSummary.AudibleAlarm': {
            group: 'Local', access: 1, def: 1, list: [0, 1, 2], links: BATTERY_ALARM + ',' + SUMMARY_ALARM,
            get: function (d) {
                if (d.get(SUMMARY_ALARM) == 1) return 0;
                return d.get(BATTERY_ALARM) == 1 ? 1 : 2;
            },
            // The UPS takes the two controls only in this order.
            set: function (value) {
                if (value === 0) return [{ path: BATTERY_ALARM, value: 1 }, { path: SUMMARY_ALARM, value: 1 }];
                return [{ path: SUMMARY_ALARM, value: 2 }, { path: BATTERY_ALARM, value: value }];
            }
        },
        'UPS.System.Buzzer.Level': {
            group: 'Local', access: 1,
            cfg: function (d) {
                return d.get('UPS.System.Buzzer.Level') > 1 ? { list: range(0x10, 0x18), def: 0x14 } : { list: [0, 1], def: 1 };
            }
        },
        'UPS.PowerSummary.DelayBeforeShutdown': outputControl(),
        'UPS.PowerSummary.DelayBeforeStartup': outputControl(),
        'UPS.OutletSystem.Outlet[2].DelayBeforeShutdown': outputControl(),
        'UPS.OutletSystem.Outlet[2].DelayBeforeStartup': outputControl(),
        'UPS.OutletSystem.Outlet[3].DelayBeforeShutdown': outputControl(),
        'UPS.OutletSystem.Outlet[3].DelayBeforeStartup': outputControl(),
        'System.Network[1].IPAddress': { group: 'Network', access: 1, zarnId: 'ZARN_ID_NETWORK_1_IPADDRESS' }
    };

    Device.loadDescriptor({
        name: 'UPS Base',
        init: function (d) {
            d.config.extend = d.config.iReferenceNumber ? d.choice('iReferenceNumber', BY_REFERENCE) : d.choice('iProduct', BY_PRODUCT);
        },
        objectList: objectList
    });
})();
