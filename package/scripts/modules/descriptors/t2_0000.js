// Series 2 without a reference number: the model by its product string.
(function () {
    var shared = File.eval(Device.descriptorPath + 'shared.js');
    var OUTLET = 'UPS.OutletSystem.Outlet[';

    var PRODUCTS = {
        'Tavex 2L': {
            name: 'Tavex 2L {iModel}', family: 'Tavex-2L', verdaLink: '*',
            image: function (d) { return d.choice('country', { 'EU': 't2_2l-din', 'US': 't2_2l-nema', 'AU': 't2_2l-aus' }); }
        },
        'Tollmar Post': { name: 'Tollmar Post {iModel}', family: 'Tollmar-Post', image: 't2_toll-post' },
        'TollmarHub': { name: 'TollmarHub {iModel}', family: 'Tollmar-Hub', image: 't2_toll-hub' },
        'Ferrow AVR': { name: 'Ferrow AVR {iModel}', family: 'Ferrow-AVR', image: 't2_ferrow-avr' },
        'Velmora': { name: 'Velmora Core {iModel}', family: 'Velmora-Core', image: 't2_velmora-core', country: 'WW' },
        'Velmora Lite': {
            name: 'Velmora Lite {iModel}', family: 'Velmora-Lite', verdaLink: '2',
            image: function (d) { return d.choice('iModel', { '600,800': 't2_velmora-lite-1', '1200,1600': 't2_velmora-lite-2' }); }
        },
        'Velmora Plus': { name: 'Velmora Plus {iModel}', family: 'Velmora-Plus', image: 't2_velmora-plus' },
        'Velmora Prime': { name: 'Velmora Prime {iModel}', family: 'Velmora-Prime', image: 't2_velmora-prime' }
    };
    var OTHER = { name: 'Tavex 2 Series {iModel}', family: 'Tavex-2-Series', image: 'ups' };

    var TAVEX_2L_RANGES = {
        'EU': shared.transferRanges230,
        'US': { '96-138': 0, '84-142': 1, '75-144': 2 },
        'AU': { '192-276': 0, '168-276': 1, '168-295': 2 }
    };
    var PRODUCT_RANGES = {
        'Velmora Lite': shared.transferRanges230,
        'Velmora,TollmarHub,Tollmar Post': { '184-264': 0, '160-264': 1, '160-284': 2 },
        'Velmora Prime': { '165-285': 0, '150-285': 1 }
    };

    // With verdaLink "*" the UPS tells which outlet groups have it.
    function outletSwitch(n) {
        return {
            cfg: function (d) {
                var verdaLink = String(getParam(d.config.verdaLink, ''));
                if (verdaLink == '*') return { show: d.get(OUTLET + n + '].VERDALink') == 1 };
                return { show: verdaLink.indexOf(String(n)) >= 0 };
            }
        };
    }

    var objectList = shared.voltageModes();
    objectList['UPS.Flow[4].ConfigVoltage'] = shared.configVoltage;
    objectList['UPS.PowerConverter.Output.VoltageTransferRange'] = {
        cfg: function (d) {
            var list = d.choice('iProduct', { 'Tavex 2L': true }) ? d.choice('country', TAVEX_2L_RANGES) : d.choice('iProduct', PRODUCT_RANGES);
            return list ? { list: list } : undefined;
        }
    };
    objectList[OUTLET + '1].ConfigApparentPower'] = { cfg: function (d) { return { show: !!d.config.verdaLink }; } };
    objectList[OUTLET + '2].PresentStatus.Switchable'] = outletSwitch(2);
    objectList[OUTLET + '3].PresentStatus.Switchable'] = outletSwitch(3);

    Device.loadDescriptor({
        name: 'Tavex 2 Series / 0000',
        config: shared.configByProduct(PRODUCTS, OTHER),
        objectList: objectList
    });
})();
