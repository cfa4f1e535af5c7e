// The model of reference 7412, of the Drissel family.
Device.loadDescriptor({
    name: 'Tavex 2R / 7412 / Drissel',
    config: {
        name: function (d) { return d.format('2R {iModel}'); },
        family: 'Drissel',
        image: 't2_7412',
        firmwareUpload: '-output on/off'
    },
    objectList: File.eval(Device.descriptorPath + 'shared.js').series2Objects()
});
