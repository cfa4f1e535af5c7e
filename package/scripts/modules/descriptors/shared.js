// Object definitions that several model series share; the model files take
// them with File.eval. No UPS is described by this file alone.
({
    // The config of a series whose models are told apart by product string:
    // the row of the product (other when none matches), its name filled.
    configByProduct: function (products, other) {
        return function (d) {
            var row = copy(d.choice('iProduct', products) || other);
            row.name = d.format(row.name);
            return row;
        };
    },

    // Nominal output voltage of the 230 V series, by country.
    configVoltage: {
        cfg: function (d) {
            return d.choice('country', {
                'WW,EU': { list: [220, 230, 240], def: 230 },
                'AU': { list: [220, 230, 240], def: 240 },
                'US': { show: false }
            });
        }
    },

    // The transfer ranges of the 230 V line-interactive models.
    transferRanges230: { '184-264': 0, '161-264': 1, '161-284': 2 },

    // The voltage modes these series offer, kept when the UPS has them.
    voltageModes: function () {
        return { 'UPS.PowerConverter.Output.SensitivityMode': {}, 'UPS.PowerConverter.Output.ExtendedVoltageMode': {} };
    },

    // The settings of the series 2 models that have a reference number.
    series2Objects: function () {
        var objects = this.voltageModes();
        objects['UPS.PowerConverter.Output.VoltageTransferRange'] = { list: this.transferRanges230 };
        return objects;
    }
})
