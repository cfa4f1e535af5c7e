// The model of reference 7410, of the Pimlet family.
Device.loadDescriptor({
    name: 'Tavex 2L / 7410 / Pimlet',
    config: {
        name: function (d) { return d.format('2L {iModel}'); },
        family: 'Pimlet',
        image: 't2_7410'
    },
    objectList: File.eval(Device.descriptorPath + 'shared.js').series2Objects()
});
