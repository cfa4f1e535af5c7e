// Series 4 without a reference number (and reference 7411): the model by
// its product string.
(function () {
    var shared = File.eval(Device.descriptorPath + 'shared.js');

    var PRODUCTS = {
        '4L': {
            name: '4L {iModel}', family: 'Tavex-4L',
            image: function (d) {
                return d.choice('iModel', { '550,550LED,700,700LED,1000,1500': 't4_4l-led', '850,1200,1600': 't4_4l-lcd' });
            }
        },
        '4M': { name: '4M {iModel}', family: 'Tavex-4M', image: 't4_4m' },
        'Tavex 4M': { name: '4M {iModel}', family: 'Tavex-4M-G2', image: 't4_4m-g2' }
    };
    var OTHER = { name: 'Tavex 4 Series {iModel}', family: 'Tavex-4-Series', image: 'ups' };

    var objectList = shared.voltageModes();
    objectList['UPS.Flow[4].ConfigVoltage'] = shared.configVoltage;
    objectList['UPS.PowerConverter.Output.VoltageTransferRange'] = {
        cfg: function (d) {
            if (!d.choice('iProduct', { 'Tavex L': true })) return undefined;
            return d.choice('country', { 'AU': { list: { '185-285': 0, '150-285': 1 } }, 'EU': { show: false } });
        }
    };

    Device.loadDescriptor({
        name: 'Tavex 4 Series / 0000',
        config: shared.configByProduct(PRODUCTS, OTHER),
        objectList: objectList
    });
})();
