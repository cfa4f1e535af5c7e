// The model of reference 7640, of the Vessany family.
Device.loadDescriptor({
    name: 'Tavex 4RV / 7640 / Vessany',
    config: {
        name: function (d) { return d.format('Tavex 4RV {iModel}'); },
        family: 'Vessany',
        image: 't4_7640',
        firmwareUpload: '-psize 2000 -delay em:15 -output on/off'
    }
});
