// The model of reference 7521, of the Zennick family.
Device.loadDescriptor({
    name: 'Tavex 7LV / 7521 / Zennick',
    config: {
        name: function (d) { return d.format('Tavex 7LV {iModel}'); },
        family: 'Zennick',
        image: 't7_7521'
    }
});
